#include "disk/discovery/CustomerBrands.h"

// A match makes the discovery send vendor-unique commands to the drive, so only the maker's own name
// stands here; the other rows stay empty and are skipped by the reader.
const char CustomerBrandTable[CustomerBrandCount][32] = {"Zantrel"};
