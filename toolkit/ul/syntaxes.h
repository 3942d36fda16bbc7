#pragma once

// The transfer syntaxes the upper layer itself tells apart (PS3.5 A).

namespace ul {

constexpr const char* kImplicitLittle = "1.2.840.10008.1.2";
constexpr const char* kExplicitLittle = "1.2.840.10008.1.2.1";
constexpr const char* kDeflatedExplicitLittle = "1.2.840.10008.1.2.1.99";
constexpr const char* kExplicitBig = "1.2.840.10008.1.2.2";

} // namespace ul
