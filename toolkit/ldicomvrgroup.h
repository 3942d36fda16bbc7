#pragma once
// The groups of value representations that share one typed accessor of LDicomDS (GetLongValue
// for AT, IS, SL and UL, and so on): the toolkit's accessors and the receiving side's text of an
// element both go by them.
#include <cstdint>

enum class VRGroup { Text, Age, Long, Date, Double, DateTime, Float, Bytes, Short, Time, Other };

VRGroup GroupOfVR(uint16_t vr);
