#pragma once
// The text of the box shown when the port settings cannot be loaded or
// stored: the component's message first, then why and what the user can do
// about it.

#include <QString>

class EComPort;

// "Failed to load settings" (or "Failed to store settings"), a blank line, and
// the cause in words with its remedy: no port set up yet (choose one with
// Setup Port), the stored value that is wrong and why, the file and line that
// cannot be read, or the store's own reason why it cannot be written.
QString PortSettingsMessage(const EComPort& Error);
