// `t726prog settings`: every setting of the one table with its kind, whether
// set may change it, the values it takes and where the editor shows it. The
// text form is one tab-separated line per setting, name first, so a shell
// completion can cut it; --json gives one object per setting on its own line.
#pragma once

#include <string>

namespace t726 {

std::string FormatSettingsList(bool json);

}  // namespace t726
