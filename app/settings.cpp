// The tool's own five settings and the port settings, kept in the registry
// store between runs. The controls are the working copy.

#include "app/frmVorloUSBTestUnit.h"

#include "platform/bytes.h"
#include "platform/comport.h"
#include "platform/registry.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

const QString kOwnKey = QStringLiteral("Software\\Marvolen\\vorloFrim");
const QString kPortKeyText = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol");

// The memo keeps "\n" between lines; the stored text separates them with CR LF.
QString MemoToStored(const QPlainTextEdit* memo)
{
    return memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString StoredToMemo(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

void TfrmVorloUSBTest::SaveSettings()
{
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    reg.OpenKey(kOwnKey, true);
    reg.WriteString(QStringLiteral("ExitCommand"), MemoToStored(memExitCommand));
    reg.WriteString(QStringLiteral("ShellPrompt"), edtShellPrompt->text());
    reg.WriteString(QStringLiteral("SerialTimeout"), edtSerialTimeout->text());
    reg.WriteString(QStringLiteral("SearchFor"), edtSearchFor->text());
    reg.WriteString(QStringLiteral("StartingPlayer"), edtStartingPlayer->text());
    reg.CloseKey();
}

void TfrmVorloUSBTest::LoadSettings()
{
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    reg.OpenKey(kOwnKey, false);
    // An empty value (missing, or stored empty) keeps the layout's default.
    auto load = [&reg](const char* name, const std::function<void(const QString&)>& apply) {
        const QString value = vorlo::TrimControl(reg.ReadString(QString::fromLatin1(name)));
        if (!value.isEmpty())
            apply(value);
    };
    load("ExitCommand", [this](const QString& v) { memExitCommand->setPlainText(StoredToMemo(v)); });
    load("ShellPrompt", [this](const QString& v) { edtShellPrompt->setText(v); });
    load("SerialTimeout", [this](const QString& v) { edtSerialTimeout->setText(v); });
    load("SearchFor", [this](const QString& v) { edtSearchFor->setText(v); });
    load("StartingPlayer", [this](const QString& v) { edtStartingPlayer->setText(v); });
    reg.CloseKey();
}

void TfrmVorloUSBTest::LoadPortSettings()
{
    ComPort->LoadSettings(kPortKeyText);
}

void TfrmVorloUSBTest::StorePortSettings()
{
    ComPort->StoreSettings(kPortKeyText);
}
