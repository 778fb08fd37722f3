// The front end's sample records: the string resources of the language
// folder, the loading-screen and medal pictures of "Overlays\" and an empty
// progress store in "misc\".
#pragma once

// The pictures' sizes, for the tests.
constexpr int ktBUSYFRAMEWIDTH = 65;
constexpr int ktBUSYFRAMEHEIGHT = 66;
constexpr int ktBUSYBARWIDTH = 201;
constexpr int ktBUSYBARHEIGHT = 16;
constexpr int ktMEDALSIDE = 40;

// Writes "language\english\text\strings.txt" (101 lines), the pictures and
// "misc\database.ddb" into the program folder (ending in a separator).
// 1, or 0 with the reason.
int KtRecordsDataWrite(const char* folder, const char** error);
