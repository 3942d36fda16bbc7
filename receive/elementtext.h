#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LDicomDS;
class DicomElement;

// Element values as text and back, by the VR's group: what the naming rules read of a received
// data set and what the edits and the station stamp write into it.

// The element's text for a name: at most MAX_ELEMENT_TEXT characters, then cleaned.
constexpr size_t MAX_ELEMENT_TEXT = 1024;
std::string GetElementText(const DicomElement* pElement, const LDicomDS* pDS);
// Removes the characters a file name cannot hold.
void RemoveInvalidChars(std::string& strText);
// The value buffer for the text in the VR's group; empty when there is none. nSize as stored.
std::vector<unsigned char> TextToValue(const std::string& strText, uint16_t nVR, int& nSize);
// Stores a TextToValue buffer by the element's own VR group; 0 when stored.
int SetElementValue(DicomElement* pElement, LDicomDS* pDS, const std::vector<unsigned char>& buffer,
                    uint32_t nCount);
// Finds or inserts (with nVR) the top-level element and stores the text converted by the
// element's own VR; 1 when stored.
int SetElementText(LDicomDS* pDS, uint32_t nTag, uint16_t nVR, const std::string& strText);
