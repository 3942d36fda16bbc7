#pragma once
// The line above the view that lets the operator check who is on screen.
#include <string>

// "DOE, JOHN · ID 12345 · study 2026-12-18 · 3 images" from the DICOM values as received
// (Person Name with ^ between its parts, DA as YYYYMMDD); missing values are said so.
std::string PatientHeaderText(const std::string& patientName, const std::string& patientId,
                              const std::string& studyDate, int imageCount);

// "DOE, JOHN, ID 12345": who an examination is, for the lines and questions that name it.
std::string PatientWho(const std::string& patientName, const std::string& patientId);

// "1 image", "3 images".
std::string ImageCount(int n);
