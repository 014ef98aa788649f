// Records of the database layer that describe named parameter values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Variant.h"

namespace koru {

struct TParamDesc {
  std::string Name;
  std::int32_t Code = 0;
  Variant Value;
};

struct TParamsRec {
  std::vector<TParamDesc> Params;
};

}  // namespace koru
