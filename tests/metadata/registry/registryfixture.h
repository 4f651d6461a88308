#pragma once

// A small registry shaped like the built-in tables, for tests that must not
// depend on the full tables.

#include "metadata/registry/tagsregistryserver.h"

namespace ZAVEzi::fixtures {

//! Builds into the process-wide registry: /File/Main (FilePath 1, FileSize 5),
//! /Exif/Image (Make 0x10f, DateTime 0x132, Orientation enum 0x112,
//! YCbCrSubSampling 0x212, name "NEFCompression " with a blank 0x93),
//! /Exif/Photo (FNumber 0x829d, Flash enum 0x9209), /Exif/Minolta5DCS with
//! two "FreeMemoryCardImages" (0x43, 0x47), /Iptc/Application Keywords 25.
inline void BuildSmallTables()
{
    CTagsRegistryServer& r = *CTagsRegistryServer::GetInstance();
    r.SetCurrentContainer(r.FindNodeByPath("/"));
    r.PushContainer(r.AddContainer(1, "File", "File"));
    r.PushContainer(r.AddContainer(1, "Main", "File main info"));
    r.AddTag(1, "FilePath", ImiTypeAscii, ReadOnly, 0, 0);
    r.AddTag(5, "FileSize", ImiTypeLong, ReadOnly, 0, 0);
    r.PopContainer();
    r.PopContainer();

    r.SetCurrentContainer(r.FindNodeByPath("/"));
    r.PushContainer(r.AddContainer(2, "Exif", "EXIF metadata"));
    r.PushContainer(r.AddContainer(1, "Image"));
    r.AddTag(0x10f, "Make", ImiTypeAscii, 0, 0, 0, "The manufacturer of the recording equipment.");
    r.AddTag(0x132, "DateTime", ImiTypeAscii, 0, 0, 0, "The date and time of image creation.");
    CTagsRegNodeEnum* orientation = r.AddEnum(0x112, "Orientation", ImiTypeShort, 0, 0, 0);
    orientation->AddValue(1, "top, left");
    orientation->AddValue(6, "right, top");
    CTagsRegNodeEnum* subsampling = r.AddEnum(0x212, "YCbCrSubSampling", ImiTypeShort, 0, 0, 0);
    subsampling->SetKeyMode(EnumKeyMode::CombinedElements, 2);
    subsampling->AddValue(0x0201, "YCbCr4:2:2");
    subsampling->AddValue(0x0202, "YCbCr4:2:0");
    r.AddTag(0x93, "NEFCompression ", ImiTypeShort, 0, 0, 0);
    r.AddTag(0x111, "StripOffsets", ImiTypeLong, ReadOnly | System, 0, 0);
    r.PopContainer();
    r.PushContainer(r.AddContainer(2, "Photo"));
    r.AddTag(0x829d, "FNumber", ImiTypeRational, 0, 0, 0);
    CTagsRegNodeEnum* flash = r.AddEnum(0x9209, "Flash", ImiTypeShort, 0, 0, 0);
    flash->AddValue(0, "No flash");
    flash->AddValue(1, "Fired");
    r.PopContainer();
    r.PushContainer(r.AddContainer(20, "Minolta5DCS"));
    r.AddTag(0x43, "FreeMemoryCardImages", ImiTypeShort, 0, 0, 0);
    r.AddTag(0x47, "FreeMemoryCardImages", ImiTypeShort, 0, 0, 0);
    r.PopContainer();
    r.PopContainer();

    r.SetCurrentContainer(r.FindNodeByPath("/"));
    r.PushContainer(r.AddContainer(3, "Iptc"));
    r.PushContainer(r.AddContainer(2, "Application"));
    r.AddTag(25, "Keywords", ImiTypeAscii, Repeatable, 0, 64);
    r.PopContainer();
    r.PopContainer();
}

} // namespace ZAVEzi::fixtures
