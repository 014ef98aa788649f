// Shared constants of the database layer (see fbTypes.h).
#include "Library/fbTypes.h"

namespace koru {

const TFormatSettings& FBFormatSettingsRec() {
  static const TFormatSettings fs = [] {
    TFormatSettings f = DefaultFormatSettings();
    f.ShortDateFormat = f.LongDateFormat = "yyyy/mm/dd";
    f.ShortTimeFormat = f.LongTimeFormat = "hh:nn:ss.zzz";
    f.DateSeparator = '-';
    f.TimeSeparator = ':';
    f.DecimalSeparator = '.';
    return f;
  }();
  return fs;
}

}  // namespace koru
