#include "platform/stdstreams.h"

namespace vorlo {

void UseStartingConsole()
{
}

} // namespace vorlo
