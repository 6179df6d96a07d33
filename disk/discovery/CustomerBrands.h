// Customer-brand table: the brand names the discovery probe looks for in a device path. An empty
// row would match every path, so its reader skips empty rows.
#pragma once

inline constexpr int CustomerBrandCount = 17;
extern const char CustomerBrandTable[CustomerBrandCount][32];
