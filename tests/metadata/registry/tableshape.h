/*
 * Describes, as constant data, the Exif part of the built-in tables, so tests can check both the
 * generated rows and the registry built from them. kExifShape lists fifty Exif subgroups, numbered
 * 1 to 50 with each number used once, in entry order rather than numeric order. Each entry gives
 * its count of tags and of enumerated tags. kExifSpots picks one sample row from each subgroup
 * with a non-zero tag count and gives its tag number, value type and label count. It names
 * subgroups with the same strings kExifShape uses.
 */
#pragma once

// The shape the built-in Exif table must have, shared by the tests of the
// generated rows and of the registry built from them.

#include "metadata/values/imivartype.h"

namespace ZAVEzi::testshape {

// One Exif subgroup as the built-in table enters it.
struct SubgroupShape {
    // Subgroup number, the second byte of a TagId. Photo is 2 and Gps is 3, the same numbers the
    // Exiv2 group map gives Photo and GPSInfo.
    int number;
    const char* name;
    // Tag count. Zero marks a subgroup that is entered as an empty container, such as MinoltaOldCS
    // or OlympusFe2MN to OlympusFe9MN.
    int tags;
    // Count of enumerated tags. In every row it is no greater than tags.
    int enums;
};

// The Exif subgroups in the order they are entered, with their tag and
// enumerated-tag counts.
inline constexpr SubgroupShape kExifShape[] = {
    {1, "Image", 108, 9},           {2, "Photo", 57, 18},          {4, "Iop", 5, 0},
    {3, "Gps", 31, 13},             {5, "Thumbnail", 38, 7},       {12, "CanonMN", 24, 1},
    {13, "CanonCS", 31, 23},        {14, "CanonSI", 10, 3},        {15, "CanonCF", 15, 0},
    {16, "CanonPI", 6, 2},          {17, "CanonPaI", 2, 1},        {18, "FujifilmMN", 30, 17},
    {19, "MinoltaMN", 18, 5},       {20, "Minolta5DCS", 26, 14},   {21, "Minolta7DCS", 24, 13},
    {22, "MinoltaOldCS", 0, 0},     {23, "MinoltaNewCS", 50, 27},  {24, "Nikon1MN", 15, 0},
    {25, "Nikon2MN", 8, 5},         {26, "Nikon3MN", 81, 12},      {27, "Nikon Preview", 0, 0},
    {28, "OlympusMN", 63, 13},      {29, "Olympus2MN", 0, 0},      {30, "OlympusCsMN", 42, 21},
    {31, "OlympusEqMN", 23, 2},     {32, "OlympusRdMN", 14, 5},    {33, "OlimpusRd2MN", 23, 8},
    {34, "OlympusIpMN", 48, 4},     {35, "OlympusFiMN", 19, 4},    {36, "OlympusFe1MN", 1, 0},
    {37, "OlympusFe2MN", 0, 0},     {38, "OlympusFe3MN", 0, 0},    {39, "OlympusFe4MN", 0, 0},
    {40, "OlympusFe5MN", 0, 0},     {41, "OlympusFe6MN", 0, 0},    {42, "OlympusFe7MN", 0, 0},
    {43, "OlympusFe8MN", 0, 0},     {44, "OlympusFe9MN", 0, 0},    {45, "OlympusRiMN", 36, 1},
    {46, "PanasonicMN", 44, 19},    {47, "PanasonicRawMN", 23, 0}, {48, "PentaxMN", 73, 30},
    {49, "SigmaMN", 12, 0},         {50, "SonyMN", 0, 0},          {11, "MakerNote", 2, 0},
    {6, "Image2", 0, 0},            {7, "SubImage1", 0, 0},        {8, "SubImage2", 0, 0},
    {9, "SubImage3", 0, 0},         {10, "SubImage4", 0, 0},
};

// One row of every populated subgroup, with its tag number, type and label count.
struct ExifSpot {
    // Subgroup name spelled exactly as in kExifShape, OlimpusRd2MN included.
    const char* subgroup;
    // Tag name exactly as stored. NEFCompression keeps its trailing blank, which path lookups must
    // match. Names repeat across subgroups, as ImageStabilization does.
    const char* name;
    // Tag number, the low 16 bits of the TagId. The same name can carry different numbers in
    // different subgroups: LensType is 0x0016 under CanonCS but 0x003F under PentaxMN.
    int tag;
    // Value type. A shared name can differ in type: ImageStabilization is Short under Minolta5DCS
    // but Undefined under OlympusFiMN.
    ImiValueType type;
    // Number of value labels on the row. It is zero where there are none, as for Make, and 27 for
    // Flash.
    int labels;
};
// 33 rows, one for each kExifShape entry whose tag count is non-zero, kept in kExifShape's order.
inline constexpr ExifSpot kExifSpots[] = {
    {"Image", "Make", 0x010F, ImiTypeAscii, 0},
    {"Photo", "Flash", 0x9209, ImiTypeShort, 27},
    {"Iop", "InteroperabilityVersion", 0x0002, ImiTypeUndefined, 0},
    {"Gps", "DestDistanceRef", 0x0019, ImiTypeAscii, 3},
    {"Thumbnail", "Compression", 0x0103, ImiTypeShort, 27},
    {"CanonMN", "ModelID", 0x0010, ImiTypeLong, 101},
    {"CanonCS", "LensType", 0x0016, ImiTypeShort, 195},
    {"CanonSI", "FlashBias", 0x000F, ImiTypeShort, 17},
    {"CanonCF", "ShutterReleaseNoCFCard", 0x000F, ImiTypeShort, 0},
    {"CanonPI", "AFPointsUsed20D", 0x001A, ImiTypeShort, 9},
    {"CanonPaI", "PanoramaDirection", 0x0005, ImiTypeShort, 5},
    {"FujifilmMN", "PictureMode", 0x1031, ImiTypeShort, 21},
    {"MinoltaMN", "LensID", 0x010C, ImiTypeLong, 124},
    {"Minolta5DCS", "ImageStabilization", 0x00BD, ImiTypeShort, 2},
    {"Minolta7DCS", "ZoneMatchingOn", 0x0075, ImiTypeShort, 2},
    {"MinoltaNewCS", "FlashMetering", 0x003F, ImiTypeLong, 3},
    {"Nikon1MN", "AFFocusPos", 0x0088, ImiTypeUndefined, 0},
    {"Nikon2MN", "DigitalZoom", 0x000A, ImiTypeAscii, 0},
    {"Nikon3MN", "NEFCompression ", 0x0093, ImiTypeShort, 4},
    {"OlympusMN", "RawInfo", 0x3000, ImiTypeLong, 0},
    {"OlympusCsMN", "SceneMode", 0x0509, ImiTypeShort, 45},
    {"OlympusEqMN", "FlashModel", 0x1001, ImiTypeShort, 8},
    {"OlympusRdMN", "Settings", 0x010C, ImiTypeShort, 8},
    {"OlimpusRd2MN", "PM_BWFilter", 0x0110, ImiTypeShort, 5},
    {"OlympusIpMN", "FaceDetectArea", 0x1201, ImiTypeSLong, 0},
    {"OlympusFiMN", "ImageStabilization", 0x1600, ImiTypeUndefined, 0},
    {"OlympusFe1MN", "BodyFirmwareVersion", 0x0100, ImiTypeAscii, 0},
    {"OlympusRiMN", "LightSource", 0x1000, ImiTypeShort, 12},
    {"PanasonicMN", "ShootingMode", 0x001F, ImiTypeShort, 35},
    {"PanasonicRawMN", "GPSTag", 0x8825, ImiTypeLong, 0},
    {"PentaxMN", "LensType", 0x003F, ImiTypeByte, 129},
    {"SigmaMN", "AutoBracket", 0x0019, ImiTypeAscii, 0},
    {"MakerNote", "Offset", 0x0001, ImiTypeLong, 0},
};

} // namespace ZAVEzi::testshape
