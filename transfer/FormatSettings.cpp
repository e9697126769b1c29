// Placeholder until the statistics work fills it from QLocale.
#include "transfer/FormatSettings.h"

FormatSettings FormatSettings::fromLocale() { return {}; }
