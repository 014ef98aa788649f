// Lookups of the provider vocabulary.
#include "platform/db/Provider.h"

#include <strings.h>

namespace koru {

const TDeltaField* TDeltaRecord::Find(const std::string& name) const {
  for (const TDeltaField& f : Fields)
    if (::strcasecmp(f.Name.c_str(), name.c_str()) == 0) return &f;
  return nullptr;
}

}  // namespace koru
