#pragma once
// TEMPORARY: stands in for the receive helpers until they land; removed at the merge.
#include "toolkit/ldicomds.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

inline void RemoveInvalidChars(std::string& text)
{
    for (char bad : std::string(";^/:*?'\"<>|"))
        text.erase(std::remove(text.begin(), text.end(), bad), text.end());
}

inline std::string GetElementText(LDicomElement* element, LDicomDS& ds)
{
    std::string text;
    int32_t l;
    LValueDate d;
    if (ds.GetLongValue(element, 0, l))
        text = std::to_string(l);
    else if (ds.GetDateValue(element, 0, d)) {
        char b[32];
        std::snprintf(b, sizeof b, "%4d%02d%02d", d.nYear, d.nMonth, d.nDay);
        text = b;
    } else
        text = ds.GetStringValue(element, 0, 1);
    RemoveInvalidChars(text);
    return text;
}

inline int SetElementText(LDicomDS& ds, uint32_t tag, uint16_t vr, const std::string& text)
{
    LDicomElement* e = ds.FindFirstElement(nullptr, tag);
    if (!e)
        e = ds.InsertElement(nullptr, false, tag, vr);
    if (!e)
        return 0;
    ds.SetConvertValue(e, text, 1);
    return 1;
}

inline void CreateFolderPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}
