#include "receive/elementtext.h"

#include "app/format.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomvrgroup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
std::vector<unsigned char> BytesOf(T value)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    return std::vector<unsigned char>(p, p + sizeof value);
}

template <typename T>
T ValueOf(const std::vector<unsigned char>& buffer)
{
    T value{};
    if (buffer.size() >= sizeof value)
        std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

std::string TextOf(const std::vector<unsigned char>& buffer)
{
    // The buffer ends in the zero byte that TextToValue appends.
    std::string strText(buffer.begin(), buffer.end());
    if (!strText.empty() && strText.back() == '\0')
        strText.pop_back();
    return strText;
}

} // namespace

std::string GetElementText(const DicomElement* pElement, const LDicomDS* pDS)
{
    if (!pElement || !pDS)
        return {};
    std::string strText;
    switch (GroupOfVR(pElement->GetVR())) {
    case VRGroup::Text:
        strText = pDS->GetStringValue(pElement, 0, 1);
        break;
    case VRGroup::Age: {
        ValueAge age;
        if (pDS->GetAgeValue(pElement, 0, age))
            strText = Format("%d%c", age.nNumber, age.cReference);
        break;
    }
    case VRGroup::Long: {
        int32_t nValue = 0;
        if (pDS->GetLongValue(pElement, 0, nValue))
            strText = Format("%d", nValue);
        break;
    }
    case VRGroup::Date: {
        ValueDate date;
        if (pDS->GetDateValue(pElement, 0, date))
            strText = Format("%4d%02d%02d", date.nYear, date.nMonth, date.nDay);
        break;
    }
    case VRGroup::Double: {
        double dValue = 0;
        if (pDS->GetDoubleValue(pElement, 0, dValue))
            strText = Format("%f", dValue);
        break;
    }
    case VRGroup::DateTime: {
        ValueDateTime when;
        if (pDS->GetDateTimeValue(pElement, 0, when))
            strText = Format("%4d%02d%02d%02d%02d%02d", when.nYear, when.nMonth, when.nDay,
                             when.nHours, when.nMinutes, when.nSeconds);
        break;
    }
    case VRGroup::Float: {
        float fValue = 0;
        if (pDS->GetFloatValue(pElement, 0, fValue))
            strText = Format("%f", static_cast<double>(fValue));
        break;
    }
    case VRGroup::Bytes: {
        std::vector<unsigned char> arrBytes;
        if (pDS->GetCharValue(pElement, arrBytes)) {
            for (unsigned char c : arrBytes) {
                if (c == 0)
                    break;
                strText += static_cast<char>(c);
            }
        }
        break;
    }
    case VRGroup::Short: {
        int16_t nValue = 0;
        if (pDS->GetShortValue(pElement, 0, nValue))
            strText = Format("%d", nValue);
        break;
    }
    case VRGroup::Time: {
        ValueTime time;
        if (pDS->GetTimeValue(pElement, 0, time))
            strText = Format("%02d%02d%02d", time.nHours, time.nMinutes, time.nSeconds);
        break;
    }
    case VRGroup::Other:
        break;
    }
    // Cut before it is cleaned, so that a hostile value costs no more than a sensible one.
    if (strText.size() > MAX_ELEMENT_TEXT)
        strText.resize(MAX_ELEMENT_TEXT);
    RemoveInvalidChars(strText);
    return strText;
}

void RemoveInvalidChars(std::string& strText)
{
    static constexpr char kInvalid[] = ";^/:*?'\"<>|";
    // One pass: erasing one character at a time would make a long value quadratic.
    strText.erase(std::remove_if(strText.begin(), strText.end(),
                                 [](char c) { return c != '\0' && std::strchr(kInvalid, c) != nullptr; }),
                  strText.end());
}

std::vector<unsigned char> TextToValue(const std::string& strText, uint16_t nVR, int& nSize)
{
    nSize = 0;
    switch (GroupOfVR(nVR)) {
    case VRGroup::Text: case VRGroup::Age: case VRGroup::Date:
    case VRGroup::DateTime: case VRGroup::Time: case VRGroup::Bytes: {
        if (strText.empty())
            return {};
        std::vector<unsigned char> buffer(strText.begin(), strText.end());
        buffer.push_back(0);
        nSize = static_cast<int>(strText.size());
        return buffer;
    }
    case VRGroup::Long:
        nSize = 4;
        return BytesOf<int32_t>(static_cast<int32_t>(std::strtol(strText.c_str(), nullptr, 10)));
    case VRGroup::Double:
        nSize = 8;
        return BytesOf<double>(std::strtod(strText.c_str(), nullptr));
    case VRGroup::Float:
        nSize = 4;
        return BytesOf<float>(std::strtof(strText.c_str(), nullptr));
    case VRGroup::Short:
        nSize = 2;
        return BytesOf<int16_t>(static_cast<int16_t>(std::strtol(strText.c_str(), nullptr, 10)));
    case VRGroup::Other:
        break;
    }
    return {};
}

int SetElementValue(DicomElement* pElement, LDicomDS* pDS, const std::vector<unsigned char>& buffer,
                    uint32_t nCount)
{
    if (!pElement || !pDS)
        return LDicomDS::DS_ERROR_PARAMETER;
    bool bStored = false;
    switch (GroupOfVR(pElement->GetVR())) {
    case VRGroup::Text:
        bStored = pDS->SetStringValue(pElement, TextOf(buffer), nCount);
        break;
    case VRGroup::Age: case VRGroup::Date: case VRGroup::DateTime: case VRGroup::Time:
        // These groups travel as text; the toolkit parses it by the element's own VR.
        bStored = pDS->SetConvertValue(pElement, TextOf(buffer), nCount) == 0;
        break;
    case VRGroup::Bytes: {
        const std::string strBytes = TextOf(buffer);
        bStored = pDS->SetCharValue(pElement, reinterpret_cast<const unsigned char*>(strBytes.data()),
                                    static_cast<uint32_t>(strBytes.size()));
        break;
    }
    case VRGroup::Long: {
        const int32_t nValue = ValueOf<int32_t>(buffer);
        bStored = buffer.size() >= sizeof nValue && pDS->SetLongValue(pElement, &nValue, nCount);
        break;
    }
    case VRGroup::Double: {
        const double dValue = ValueOf<double>(buffer);
        bStored = buffer.size() >= sizeof dValue && pDS->SetDoubleValue(pElement, &dValue, nCount);
        break;
    }
    case VRGroup::Float: {
        const float fValue = ValueOf<float>(buffer);
        bStored = buffer.size() >= sizeof fValue && pDS->SetFloatValue(pElement, &fValue, nCount);
        break;
    }
    case VRGroup::Short: {
        const int16_t nValue = ValueOf<int16_t>(buffer);
        bStored = buffer.size() >= sizeof nValue && pDS->SetShortValue(pElement, &nValue, nCount);
        break;
    }
    case VRGroup::Other:
        break;
    }
    return bStored ? 0 : LDicomDS::DS_ERROR_PARAMETER;
}

int SetElementText(LDicomDS* pDS, uint32_t nTag, uint16_t nVR, const std::string& strText)
{
    if (!pDS)
        return 0;
    DicomElement* pElement = pDS->FindFirstElement(nullptr, nTag);
    if (!pElement)
        pElement = pDS->InsertElement(nullptr, false, nTag, nVR);
    if (!pElement)
        return 0;
    // Converted by the element's own VR, so an existing number or date is never fed a text buffer.
    int nSize = 0;
    const std::vector<unsigned char> buffer = TextToValue(strText, pElement->GetVR(), nSize);
    return SetElementValue(pElement, pDS, buffer, 1) == 0 ? 1 : 0;
}
