// Typed and text access to element values, by the VR groups the receiving side uses.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <dcmtk/dcmdata/dcvrds.h>
#include <dcmtk/dcmdata/dcvris.h>

#include "toolkit/ldicomds.h"
#include "toolkit/ldicomdsimpl.h"
#include "toolkit/ldicomvrgroup.h"

namespace {

using Group = VRGroup;

DcmElement* Typed(const DicomElement* element, Group group) {
    DcmElement* e = ElementOf(element);
    if (!e || GroupOfVR(element->GetVR()) != group)
        return nullptr;
    return e;
}

bool Digits(const std::string& s, size_t& pos, size_t n, int& out) {
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[pos + i])))
            return false;
        v = v * 10 + (s[pos + i] - '0');
    }
    out = v;
    pos += n;
    return true;
}

// Fraction digits after a point, scaled to millionths.
int Fraction(const std::string& s, size_t pos) {
    if (pos >= s.size() || s[pos] != '.')
        return 0;
    int v = 0, n = 0;
    for (++pos; pos < s.size() && n < 6 && std::isdigit(static_cast<unsigned char>(s[pos])); ++pos, ++n)
        v = v * 10 + (s[pos] - '0');
    for (; n < 6; ++n)
        v *= 10;
    return v;
}

bool ParseTime(std::string s, ValueTime& t) {
    std::string compact;
    for (char c : s)
        if (c != ':')
            compact += c;
    s = compact;
    size_t pos = 0;
    t = ValueTime();
    if (!Digits(s, pos, 2, t.nHours))
        return false;
    if (Digits(s, pos, 2, t.nMinutes) && Digits(s, pos, 2, t.nSeconds))
        t.nFractions = Fraction(s, pos);
    return t.nHours < 24 && t.nMinutes < 60 && t.nSeconds < 61;
}

bool ParseDate(const std::string& s, ValueDate& d) {
    size_t pos = 0;
    d = ValueDate();
    if (!Digits(s, pos, 4, d.nYear))
        return false;
    if (pos < s.size() && s[pos] == '.')
        ++pos;  // the old "YYYY.MM.DD" form
    if (!Digits(s, pos, 2, d.nMonth))
        return false;
    if (pos < s.size() && s[pos] == '.')
        ++pos;
    return Digits(s, pos, 2, d.nDay) && d.nMonth >= 1 && d.nMonth <= 12 && d.nDay >= 1 && d.nDay <= 31;
}

bool ParseDateTime(const std::string& s, ValueDateTime& v) {
    size_t pos = 0;
    v = ValueDateTime();
    if (!Digits(s, pos, 4, v.nYear))
        return false;
    if (Digits(s, pos, 2, v.nMonth) && Digits(s, pos, 2, v.nDay) && Digits(s, pos, 2, v.nHours) &&
        Digits(s, pos, 2, v.nMinutes) && Digits(s, pos, 2, v.nSeconds))
        v.nFractions = Fraction(s, pos);
    return true;
}

bool Text(DcmElement* e, uint32_t index, std::string& out) {
    OFString s;
    if (!e || e->getOFString(s, index).bad())
        return false;
    out.assign(s.c_str(), s.length());
    return true;
}

bool PutText(DcmElement* e, const std::string& text) { return e && e->putString(text.c_str()).good(); }

template <typename T, typename F>
std::string Join(const T* values, uint32_t count, F format) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            out += '\\';
        out += format(values[i]);
    }
    return out;
}

std::string Printf(const char* pattern, int a, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, a, b, c, d, e, f);
    return buf;
}

// Decimal strings are limited to 16 characters: shorten the precision until it fits.
std::string DecimalText(double v) {
    char buf[40];
    for (int precision = 15; precision > 0; --precision) {
        std::snprintf(buf, sizeof buf, "%.*G", precision, v);
        if (std::strlen(buf) <= 16)
            break;
    }
    return buf;
}

}  // namespace

std::string LDicomDS::GetStringValue(const DicomElement* element, uint32_t index, uint32_t count) const {
    DcmElement* e = ElementOf(element);
    if (!e || element->IsSequence())
        return std::string();
    std::string out, value;
    for (uint32_t i = 0; i < (count ? count : 1); ++i) {
        if (!Text(e, index + i, value))
            break;
        if (i)
            out += '\\';
        out += value;
    }
    return out;
}

bool LDicomDS::GetAgeValue(const DicomElement* element, uint32_t index, ValueAge& value) const {
    std::string s;
    if (!Text(Typed(element, Group::Age), index, s))
        return false;
    size_t pos = 0;
    int number = 0;
    if (!Digits(s, pos, 3, number) || pos >= s.size() || !std::strchr("DWMY", s[pos]) || s[pos] == 0)
        return false;
    value.nNumber = number;
    value.cReference = s[pos];
    return true;
}

bool LDicomDS::GetLongValue(const DicomElement* element, uint32_t index, int32_t& value) const {
    DcmElement* e = Typed(element, Group::Long);
    if (!e)
        return false;
    switch (element->GetVR()) {
    case VR_AT: {
        DcmTagKey key;
        if (e->getTagVal(key, index).bad())
            return false;
        value = int32_t(MakeTag(key.getGroup(), key.getElement()));
        return true;
    }
    case VR_UL: {
        Uint32 v = 0;
        if (e->getUint32(v, index).bad())
            return false;
        value = int32_t(v);
        return true;
    }
    default: {
        Sint32 v = 0;
        if (e->getSint32(v, index).bad())
            return false;
        value = v;
        return true;
    }
    }
}

bool LDicomDS::GetDateValue(const DicomElement* element, uint32_t index, ValueDate& value) const {
    std::string s;
    return Text(Typed(element, Group::Date), index, s) && ParseDate(s, value);
}

bool LDicomDS::GetDoubleValue(const DicomElement* element, uint32_t index, double& value) const {
    DcmElement* e = Typed(element, Group::Double);
    Float64 v = 0;
    if (!e || e->getFloat64(v, index).bad())
        return false;
    value = v;
    return true;
}

bool LDicomDS::GetDateTimeValue(const DicomElement* element, uint32_t index, ValueDateTime& value) const {
    std::string s;
    return Text(Typed(element, Group::DateTime), index, s) && ParseDateTime(s, value);
}

bool LDicomDS::GetFloatValue(const DicomElement* element, uint32_t index, float& value) const {
    DcmElement* e = Typed(element, Group::Float);
    Float32 v = 0;
    if (!e || e->getFloat32(v, index).bad())
        return false;
    value = v;
    return true;
}

bool LDicomDS::GetCharValue(const DicomElement* element, std::vector<unsigned char>& value) const {
    return Typed(element, Group::Bytes) && GetBinaryValue(element, value);
}

bool LDicomDS::GetShortValue(const DicomElement* element, uint32_t index, int16_t& value) const {
    DcmElement* e = Typed(element, Group::Short);
    if (!e)
        return false;
    if (element->GetVR() == VR_SS) {
        Sint16 v = 0;
        if (e->getSint16(v, index).bad())
            return false;
        value = v;
        return true;
    }
    Uint16 v = 0;
    if (e->getUint16(v, index).bad())
        return false;
    value = int16_t(v);
    return true;
}

bool LDicomDS::GetTimeValue(const DicomElement* element, uint32_t index, ValueTime& value) const {
    std::string s;
    return Text(Typed(element, Group::Time), index, s) && ParseTime(s, value);
}

bool LDicomDS::GetBinaryValue(const DicomElement* element, std::vector<unsigned char>& value) const {
    DcmElement* e = ElementOf(element);
    if (!e || element->IsSequence() || element->GetLength() == 0xFFFFFFFF)
        return false;
    const Uint32 length = e->getLength();
    value.resize(length);
    if (length == 0)
        return true;
    return e->getPartialValue(value.data(), 0, length, nullptr, EBO_LittleEndian).good();
}

bool LDicomDS::SetStringValue(DicomElement* element, const std::string& value, uint32_t) {
    DcmElement* e = ElementOf(element);
    return e && !element->IsSequence() && PutText(e, value);
}

bool LDicomDS::SetAgeValue(DicomElement* element, const ValueAge* values, uint32_t count) {
    if (!values || !count)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (values[i].nNumber < 0 || values[i].nNumber > 999 || !values[i].cReference ||
            !std::strchr("DWMY", values[i].cReference))
            return false;
    return PutText(Typed(element, Group::Age), Join(values, count, [](const ValueAge& a) {
                       return Printf("%03d%c", a.nNumber, a.cReference);
                   }));
}

bool LDicomDS::SetLongValue(DicomElement* element, const int32_t* values, uint32_t count) {
    DcmElement* e = Typed(element, Group::Long);
    if (!e || !values || !count)
        return false;
    switch (element->GetVR()) {
    case VR_AT: {
        std::vector<Uint16> words;
        for (uint32_t i = 0; i < count; ++i) {
            words.push_back(TagGroup(uint32_t(values[i])));
            words.push_back(TagElement(uint32_t(values[i])));
        }
        return e->putUint16Array(words.data(), count).good();
    }
    case VR_IS:
        return PutText(e, Join(values, count, [](int32_t v) { return std::to_string(v); }));
    case VR_UL: {
        std::vector<Uint32> u(values, values + count);
        return e->putUint32Array(u.data(), count).good();
    }
    default:
        return e->putSint32Array(values, count).good();
    }
}

bool LDicomDS::SetDateValue(DicomElement* element, const ValueDate* values, uint32_t count) {
    if (!values || !count)
        return false;
    return PutText(Typed(element, Group::Date), Join(values, count, [](const ValueDate& d) {
                       return Printf("%04d%02d%02d", d.nYear, d.nMonth, d.nDay);
                   }));
}

bool LDicomDS::SetDoubleValue(DicomElement* element, const double* values, uint32_t count) {
    DcmElement* e = Typed(element, Group::Double);
    if (!e || !values || !count)
        return false;
    if (element->GetVR() == VR_DS) {
        for (uint32_t i = 0; i < count; ++i)
            if (!std::isfinite(values[i]))
                return false;
        return PutText(e, Join(values, count, DecimalText));
    }
    return e->putFloat64Array(values, count).good();
}

bool LDicomDS::SetDateTimeValue(DicomElement* element, const ValueDateTime* values, uint32_t count) {
    if (!values || !count)
        return false;
    return PutText(Typed(element, Group::DateTime), Join(values, count, [](const ValueDateTime& v) {
                       return Printf("%04d%02d%02d%02d%02d%02d", v.nYear, v.nMonth, v.nDay, v.nHours, v.nMinutes,
                                     v.nSeconds);
                   }));
}

bool LDicomDS::SetFloatValue(DicomElement* element, const float* values, uint32_t count) {
    DcmElement* e = Typed(element, Group::Float);
    return e && values && count && e->putFloat32Array(values, count).good();
}

bool LDicomDS::SetCharValue(DicomElement* element, const unsigned char* bytes, uint32_t length) {
    DcmElement* e = Typed(element, Group::Bytes);
    return e && (bytes || !length) && e->putUint8Array(bytes, length).good();
}

bool LDicomDS::SetShortValue(DicomElement* element, const int16_t* values, uint32_t count) {
    DcmElement* e = Typed(element, Group::Short);
    if (!e || !values || !count)
        return false;
    if (element->GetVR() == VR_SS)
        return e->putSint16Array(values, count).good();
    std::vector<Uint16> u(values, values + count);
    return e->putUint16Array(u.data(), count).good();
}

bool LDicomDS::SetTimeValue(DicomElement* element, const ValueTime* values, uint32_t count) {
    if (!values || !count)
        return false;
    return PutText(Typed(element, Group::Time), Join(values, count, [](const ValueTime& t) {
                       return Printf("%02d%02d%02d", t.nHours, t.nMinutes, t.nSeconds);
                   }));
}

bool LDicomDS::SetBinaryValue(DicomElement* element, const unsigned char* bytes, uint32_t length) {
    DcmElement* e = ElementOf(element);
    if (!e || (!bytes && length))
        return false;
    switch (element->GetVR()) {
    case VR_OB: case VR_UN:
        return e->putUint8Array(bytes, length).good();
    case VR_OW: {
        if (length & 1)
            return false;
        std::vector<Uint16> words(length / 2);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = Uint16(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return e->putUint16Array(words.data(), Uint32(words.size())).good();
    }
    default:
        return false;
    }
}

int LDicomDS::GetConvertValue(const DicomElement* element, std::string& text) const {
    DcmElement* e = ElementOf(element);
    text.clear();
    if (!e || element->IsSequence())
        return DS_ERROR_PARAMETER;
    if (e->getLength() == 0)
        return DS_SUCCESS;
    OFString s;
    if (e->getOFStringArray(s).bad())
        return DS_ERROR_PARAMETER;
    text.assign(s.c_str(), s.length());
    return DS_SUCCESS;
}

int LDicomDS::SetConvertValue(DicomElement* element, const std::string& text, uint32_t) {
    DcmElement* e = ElementOf(element);
    if (!e || element->IsSequence())
        return DS_ERROR_PARAMETER;
    // The library stores unparseable numbers as zero: refuse them instead.
    const uint16_t vr = element->GetVR();
    if (vr == VR_US || vr == VR_SS || vr == VR_UL || vr == VR_SL || vr == VR_FL || vr == VR_FD) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\\', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string part = text.substr(start, end - start);
            char* stop = nullptr;
            const bool real = vr == VR_FL || vr == VR_FD;
            if (part.empty())
                return DS_ERROR_PARAMETER;
            if (real)
                std::strtod(part.c_str(), &stop);
            else
                std::strtoll(part.c_str(), &stop, 10);
            while (stop && *stop == ' ')
                ++stop;
            if (!stop || *stop)
                return DS_ERROR_PARAMETER;
            start = end + 1;
        }
    }
    return e->putOFStringArray(OFString(text.c_str(), text.size())).good() ? DS_SUCCESS : DS_ERROR_PARAMETER;
}

VRGroup GroupOfVR(uint16_t vr) {
    switch (vr) {
    case VR_AE: case VR_CS: case VR_LO: case VR_LT: case VR_PN: case VR_SH: case VR_ST: case VR_UI: case VR_UT:
        return VRGroup::Text;
    case VR_AS: return VRGroup::Age;
    case VR_AT: case VR_IS: case VR_SL: case VR_UL: return VRGroup::Long;
    case VR_DA: return VRGroup::Date;
    case VR_DS: case VR_FD: return VRGroup::Double;
    case VR_DT: return VRGroup::DateTime;
    case VR_FL: return VRGroup::Float;
    case VR_OB: case VR_UN: return VRGroup::Bytes;
    case VR_OW: case VR_SS: case VR_US: return VRGroup::Short;
    case VR_TM: return VRGroup::Time;
    default: return VRGroup::Other;
    }
}
