// The profile text format: writing, reading, defaults, clamps, upgrades and bad input.
#include "ProfileText.h"
#include "TJPEGImage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

using vantorel::TJPEGProfile;

namespace {

// Loads text into a fresh engine and returns the engine's profile afterwards.
TJPEGProfile Load(const std::string& text, TJPEGImage& engine) {
    // Going through the engine rather than ReadProfileText alone means the results are the
    // engine's own settings after applying the text. The levels show this: the text holds a level
    // and the profile holds quality = 101 - level, clamped to 1..100, so "LumCompressionLevel=30"
    // comes back as 71.
    engine.LoadProfileFromText(text, "test");
    return engine.GetProfile();
}

// The file is written by one engine and read by a second, fresh one, so nothing can pass through
// shared state. The space in the file name checks that names are kept whole.
TEST(ProfileText, DefaultEngineRoundTripsThroughAFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("My Profile.jcp").toStdString();
    TJPEGImage writer;
    writer.SaveProfileText(path);
    TJPEGImage reader;
    reader.LoadProfileText(path);
    TJPEGProfile reference = writer.GetProfile();
    // ProfilesMatch compares only the parts named in the second profile's MatchMask (the last
    // rate-distortion test relies on this). 0x1FFFFF sets every bit of the default mask (written
    // as 2080639) and more, so the comparison covers every part.
    reference.MatchMask = 0x1FFFFF;
    EXPECT_TRUE(TJPEGImage::ProfilesMatch(reader.GetProfile(), reference));
    // The profile's name is the file name without its folder and its ".jcp" extension.
    EXPECT_EQ(reader.Settings().ProfileName, "My Profile");
}

// Every field the text carries, away from its default: a reader that ignored any key would give
// the default back and fail here.
TEST(ProfileText, EveryFieldAwayFromItsDefaultRoundTrips) {
    // The default profile is the base that ReadProfileText falls back on for keys absent from the
    // text. Each field below is set away from that base, so a key the reader skipped would show up
    // as a mismatch.
    const TJPEGProfile base = TJPEGImage().GetProfile();
    TJPEGProfile p = base;
    p.MatchMask = 0x1FFFFF;
    p.ManualSet = 1;
    p.KeepJPEGDataMask = 0x30005;
    p.CompressionMode = 1;
    p.LumCompressionLevel = 23;
    p.ChromCompressionLevel = 67;
    p.ComprRatio = 12.345f;
    p.TargetFileSize = 321;
    p.QualityEqualizerBand = {-50, 17, -3, 44, 50};
    p.ActiveFilter = 4;
    p.FilterValue = 61;
    p.FilterRadius = 7;
    p.Grayscale = 1;
    p.ProgressiveEncoding = 1;
    p.Precision = 2;
    p.RestartInterval = 12;
    p.EqualizerFullControl = 1;
    // An embedded CRLF and an '=' check that a value with line breaks and separators survives the
    // key=value line format.
    p.Comments = "First line\r\nSecond = line";
    p.ResamplingPurpose = 1;
    p.ResamplingWidth = 1234;
    p.ResamplingHeight = 987;
    p.ResamplingWUnits = 2;
    p.ResamplingHUnits = 1;
    p.ResamplingMethod = 2;
    p.ResamplingFidLevel = 100;
    p.ResolutionHorzDPI = 300;
    p.ResolutionVertDPI = 150;
    p.SelectiveCompression = 1;
    p.SelLumCompressionLevel = 88;
    p.SelChromCompressionLevel = 12;
    p.SelThreshold = 73;
    p.SelQualityEqualizerBand = {5, -6, 7, -8, 9};
    p.SelActiveFilter = 3;
    p.SelFilterValue = 42;
    p.SelFilterRadius = 2;
    p.DoAutoRotate = 0;
    // Two overlays are used so that both the text kind (type 0) and the picture kind (type 1) must
    // keep their own keys apart by index.
    p.NumOverlays = 2;
    vantorel::OverlayEntry& text = p.Overlays[0];
    text.OverlayType = 0;
    text.OverlayHPos = 10;
    text.OverlayVPos = 90;
    text.OverlayOpacity = 55;
    text.OverlayText = "Two\r\nlines";
    text.OverlayFontName = "DejaVu Sans";
    text.OverlayFontSize = 20;
    text.OverlayFontColor = 0x123456;
    text.OverlayFontStyle = 5;
    text.OverlayFontCharset = 204;
    text.OverlayTextAlignment = 2;
    vantorel::OverlayEntry& picture = p.Overlays[1];
    picture.OverlayType = 1;
    picture.OverlayHPos = 33;
    picture.OverlayVPos = 66;
    picture.OverlayOpacity = 40;
    picture.OverlayImageFileName = "/pictures/mark.png";
    picture.OverlayUseTranspColor = 1;
    picture.OverlayTranspColor = 0x00FF00;
    picture.OverlayToleranceLevel = 12;
    p.NumModifiers = 2;
    p.Modifiers[0] = {25, -40, 7, 0, 3, 0};
    p.Modifiers[1] = {-90, 0, 100, 0, vantorel::kRotationModification, 0};
    // One unit is given by four coordinates and the other by a point list, so both encodings go
    // through the selection stream.
    std::vector<vantorel::SelectionUnit> units = {
        {1, 100000, 200000, 700000, 650000, {}, true},
        {2, 0, 0, 0, 0, {{10, 20}, {500000, 30}, {999999, 888888}}, true},
    };
    int used = 0;
    // AppendToStream packs each unit into the integer array SelData and advances used. ASSERT
    // stops the test if a unit does not fit, because every later expectation would then compare a
    // short stream.
    for (const vantorel::SelectionUnit& u : units)
        ASSERT_TRUE(vantorel::AppendToStream(u, p.SelData, used));
    // SelDataCount and NumSelUnits must describe exactly what was appended, or the reader would
    // take too few or too many integers.
    p.SelDataCount = used;
    p.NumSelUnits = 2;

    // The profile name is not read from the text; it is the third argument to ReadProfileText, as
    // the next line checks.
    const TJPEGProfile q = vantorel::ReadProfileText(vantorel::WriteProfileText(p), base, "every field");
    EXPECT_EQ(q.ProfileName, "every field");
// The macro streams the field's name, so a failure says which key was lost.
#define EXPECT_FIELD(field) EXPECT_EQ(q.field, p.field) << #field
    EXPECT_FIELD(MatchMask);
    EXPECT_FIELD(ManualSet);
    EXPECT_FIELD(KeepJPEGDataMask);
    EXPECT_FIELD(CompressionMode);
    EXPECT_FIELD(LumCompressionLevel);
    EXPECT_FIELD(ChromCompressionLevel);
    EXPECT_FIELD(ComprRatio);
    EXPECT_FIELD(TargetFileSize);
    EXPECT_FIELD(QualityEqualizerBand);
    EXPECT_FIELD(ActiveFilter);
    EXPECT_FIELD(FilterValue);
    EXPECT_FIELD(FilterRadius);
    EXPECT_FIELD(Grayscale);
    EXPECT_FIELD(ProgressiveEncoding);
    EXPECT_FIELD(Precision);
    EXPECT_FIELD(RestartInterval);
    EXPECT_FIELD(EqualizerFullControl);
    EXPECT_FIELD(Comments);
    EXPECT_FIELD(ResamplingPurpose);
    EXPECT_FIELD(ResamplingWidth);
    EXPECT_FIELD(ResamplingHeight);
    EXPECT_FIELD(ResamplingWUnits);
    EXPECT_FIELD(ResamplingHUnits);
    EXPECT_FIELD(ResamplingMethod);
    EXPECT_FIELD(ResamplingFidLevel);
    EXPECT_FIELD(ResolutionHorzDPI);
    EXPECT_FIELD(ResolutionVertDPI);
    EXPECT_FIELD(SelectiveCompression);
    EXPECT_FIELD(SelLumCompressionLevel);
    EXPECT_FIELD(SelChromCompressionLevel);
    EXPECT_FIELD(SelThreshold);
    EXPECT_FIELD(SelQualityEqualizerBand);
    EXPECT_FIELD(SelActiveFilter);
    EXPECT_FIELD(SelFilterValue);
    EXPECT_FIELD(SelFilterRadius);
    EXPECT_FIELD(DoAutoRotate);
    EXPECT_FIELD(NumOverlays);
    EXPECT_FIELD(Overlays[0]);
    EXPECT_FIELD(Overlays[1]);
    EXPECT_FIELD(NumModifiers);
    EXPECT_FIELD(Modifiers[0]);
    EXPECT_FIELD(Modifiers[1]);
    EXPECT_FIELD(SelDataCount);
    EXPECT_FIELD(NumSelUnits);
    // Only the first used integers of SelData are carried by the text, so the rest of the array is
    // left out of the comparison.
    EXPECT_TRUE(std::equal(q.SelData.begin(), q.SelData.begin() + used, p.SelData.begin())) << "SelData";
#undef EXPECT_FIELD
    // A ratio in thousandths: 12.345 is written as 12345.
    EXPECT_NE(vantorel::WriteProfileText(p).find("ComprRatio=12345\r\n"), std::string::npos);
}

TEST(ProfileText, WritesTheLinesInOrder) {
    TJPEGImage engine;
    // The setting is a quality, so the text carries level 101 - 71 = 30, as the expected line
    // below shows.
    engine.Settings().LumCompressionLevel = 71; // level 30
    const std::string text = vantorel::WriteProfileText(engine.GetProfile());
    // rfind(prefix, 0) returns 0 only when the text starts with prefix, so this fixes the whole
    // opening: the header, Version=7, the Main section and its first keys in order, all with CRLF
    // endings. Default chroma quality 50 is written as level 51.
    EXPECT_EQ(
        text.rfind("[ Vantorel ]\r\n[ Compression Profile ]\r\n\r\nVersion=7\r\n[ Main ]\r\n\r\nMatchMask=2080639\r\n"
                   "ManualSet=0\r\nKeepJPEGDataMask=65536\r\nCompressionMode=0\r\nLumCompressionLevel=30\r\n"
                   "ChromCompressionLevel=51\r\nQualityEqualizerBand1=0\r\n",
                   0),
        0u)
        << text;
    // Keys and sections that only hold defaults or empty values are left out entirely.
    EXPECT_EQ(text.find("ComprRatio"), std::string::npos); // no target set
    EXPECT_EQ(text.find("Comments"), std::string::npos);   // empty values are not written
    EXPECT_EQ(text.find("[ Selective Compression ]"), std::string::npos);
    EXPECT_EQ(text.find("[ Overlays ]"), std::string::npos);
    // The Main section ends with the three counts, and a blank line, the Selections heading and
    // another blank line come next.
    EXPECT_NE(
        text.find("DoAutoRotate=0\r\nNumOverlays=0\r\nNumModifiers=0\r\n\r\n[ Selections ]\r\n\r\nNumSelUnits=0\r\n"),
        std::string::npos)
        << text;
    // The Resampling section sits after a blank line and its own heading, and within it
    // ResamplingFidLevel comes before the resolution keys.
    const std::size_t purpose = text.find("ResamplingPurpose"), dpi = text.find("ResolutionVertDPI=96");
    EXPECT_LT(text.find("\r\n\r\n[ Resampling ]\r\n\r\n"), purpose);
    EXPECT_LT(text.find("ResamplingFidLevel"), dpi);
}

TEST(ProfileText, KeysDefaultsAndClamps) {
    struct Case {
        const char* text;
        int lum; // expected luma quality
        int chrom;
    };
    // Each level becomes quality 101 - level, clamped to 1..100: 30 gives 71, 0 gives 101 and then
    // 100, 250 gives 1, and -3 gives 104 and then 100. When a key is repeated, 20 (quality 81)
    // wins over the later 90.
    const Case cases[] = {{"LUMCOMPRESSIONLEVEL=30", 71, 50}, // keys ignore case
                          {"", 50, 50},                       // absent: level 51 = quality 50
                          {"LumCompressionLevel=0", 100, 50}, // 101 clamped to 100
                          {"LumCompressionLevel=250\r\nChromCompressionLevel=-3", 1, 100},
                          {"LumCompressionLevel=20\nLumCompressionLevel=90", 81, 50}}; // the first line wins
    // Each case uses a fresh engine, so no value can carry over from the case before.
    for (const Case& c : cases) {
        TJPEGImage engine;
        const TJPEGProfile p = Load(c.text, engine);
        EXPECT_EQ(p.LumCompressionLevel, c.lum) << c.text;
        EXPECT_EQ(p.ChromCompressionLevel, c.chrom) << c.text;
    }

    TJPEGImage engine;
    // The text opens with a UTF-8 byte order mark and a line with no '='. Its line endings mix
    // CRLF, a lone CR and a lone LF. It also carries out-of-range values and an overlay key with
    // no overlay count, and the expectations below show how each is handled.
    const TJPEGProfile p = Load("\xEF\xBB\xBFjunk\r\nMatchMask=2097151\r\nQualityEqualizerBand2=99\rFilterRadius="
                                "0\nActiveFilter=9\r\nFilterValue=70\r\n"
                                "RestartInterval=999999\r\nOverlayText1=x\r\nComprRatio=12500\r\n",
                                engine);
    // Band 2 is index 1, and its 99 is clamped to 50. On the next lines ActiveFilter 9 is clamped
    // to 5 and FilterRadius 0 is raised to 1.
    EXPECT_EQ(p.QualityEqualizerBand[1], 50);
    EXPECT_EQ(p.ActiveFilter, 5);
    EXPECT_EQ(p.FilterRadius, 1);
    EXPECT_EQ(p.FilterValue, 70);
    EXPECT_EQ(p.RestartInterval, 65535u); // a restart interval is a 16-bit field
    // ComprRatio is read in thousandths, so 12500 gives 12.5. Its presence alone turns the size
    // target on.
    EXPECT_FLOAT_EQ(engine.Settings().ComprRatio, 12.5f);
    EXPECT_TRUE(engine.TargetEnabled());
    EXPECT_TRUE(engine.Settings().DoAutoRotate); // DoAutoRotate defaults to 1 when read
}

TEST(ProfileText, OverlaysAndCommentsRoundTripWithLineBreaks) {
    TJPEGImage engine;
    // Both the writing and the reading engine get the same 50 x 40 source before the overlays are
    // applied.
    engine.SetSource(QImage(50, 40, QImage::Format_BGR888));
    TJPEGProfile p = engine.GetProfile();
    p.MatchMask = 0x1FFFFF;
    p.NumOverlays = 2;
    p.Overlays[0] = vantorel::OverlayEntry::Defaults();
    // Line breaks in overlay text are written as the marker *CRLF*. A marker already present in
    // the text is therefore read back as a line break (see the check after reading), so such text
    // does not survive unchanged.
    p.Overlays[0].OverlayText = "A\r\nB=C *CRLF* end";
    p.Overlays[1] = vantorel::OverlayEntry::Defaults();
    p.Overlays[1].OverlayType = 1;
    p.Overlays[1].OverlayImageFileName = "/pictures/logo.png";
    p.Overlays[1].OverlayToleranceLevel = 12;
    // The comment mixes CRLF, LF and CR breaks, yet it is compared unchanged after reading.
    // Multi-line comments are therefore carried by a different means than overlay text.
    p.Comments = "Line one\r\nline two\nline three\rfour";
    engine.ApplyProfile(p);

    const std::string text = vantorel::WriteProfileText(engine.GetProfile());
    EXPECT_NE(text.find("\r\nOverlayText1=A*CRLF*B=C *CRLF* end\r\n"), std::string::npos) << text;
    // Key indexes count from 1. The empty font name of overlay 1 is not written and reads back as
    // empty, and overlay 1 is a text overlay, so it writes no image file name.
    EXPECT_EQ(text.find("OverlayFontName1"), std::string::npos); // empty: not written
    EXPECT_EQ(text.find("OverlayImageFileName1"), std::string::npos);
    EXPECT_NE(text.find("\r\n[ Overlays ]\r\n"), std::string::npos);

    TJPEGImage reader;
    reader.SetSource(QImage(50, 40, QImage::Format_BGR888));
    const TJPEGProfile back = Load(text, reader);
    EXPECT_EQ(back.Overlays[0].OverlayText, "A\r\nB=C \r\n end");
    EXPECT_EQ(back.Overlays[0].OverlayFontName, "");
    EXPECT_EQ(back.Overlays[1].OverlayImageFileName, "/pictures/logo.png");
    EXPECT_EQ(back.Overlays[1].OverlayToleranceLevel, 12);
    EXPECT_EQ(back.Comments, p.Comments);

    // A single-line comment is written and read exactly as it stands.
    TJPEGImage single;
    // Leading and trailing spaces are dropped on writing. A literal *CRLF* in a single-line
    // comment is kept as text, unlike in overlay text.
    single.Settings().Comments = "  plain *CRLF* text  ";
    const std::string singleText = vantorel::WriteProfileText(single.GetProfile());
    EXPECT_NE(singleText.find("\r\nComments=plain *CRLF* text\r\n"), std::string::npos);
    EXPECT_EQ(singleText.find("CommentsMultiline"), std::string::npos);
    TJPEGImage singleBack;
    EXPECT_EQ(Load(singleText, singleBack).Comments, "plain *CRLF* text");
}

TEST(ProfileText, SelectionsAndModifications) {
    TJPEGImage engine;
    engine.SelectionUnits() = {
        {0, 10, 20, 30, 40, {}, true}, {2, 1, 2, 3, 4, {{1, 2}, {3, 4}}, true}, {9, 0, 0, 0, 0, {}, true}};
    // One modification is added, and the text then carries NumModifiers=1 with keys indexed from 1
    // (ModifyType1, Value1_1).
    engine.Modifications().AddModification(3, 10, 20, 30, true, false);
    const std::string text = vantorel::WriteProfileText(engine.GetProfile());
    EXPECT_NE(text.find("SelUnitKind2=2\r\nSelUnitNumPoints2=2\r\nSelUnitPnt1X2=1\r\nSelUnitPnt1Y2=2\r\n"
                        "SelUnitPnt2X2=3\r\nSelUnitPnt2Y2=4\r\nSelUnitKind3=9\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("NumModifiers=1\r\nModifyType1=3\r\nValue1_1=10\r\n"), std::string::npos);

    TJPEGImage reader;
    const TJPEGProfile back = Load(text, reader);
    // The reader rebuilds the selection units from the stream in the text and must end with the
    // same list as the writer.
    EXPECT_EQ(reader.SelectionUnits(), engine.SelectionUnits());
    EXPECT_EQ(back.NumModifiers, 1);
    EXPECT_EQ(reader.Modifications().Entry(1).Value3_, 30);
    // Modifications read from a profile come back marked as not applied, whatever the writer's
    // state.
    EXPECT_EQ(reader.Modifications().Entry(1).Applied, 0); // still to be applied
}

TEST(ProfileText, VersionUpgrades) {
    TJPEGImage v5;
    // A version 5 file gets a fixed MatchMask in place of its own 0, and its modifier type 4 is
    // renumbered to 5 while type 3 stays.
    TJPEGProfile p = Load("Version=5\r\nMatchMask=0\r\nNumModifiers=2\r\nModifyType1=4\r\nModifyType2=3", v5);
    EXPECT_EQ(p.MatchMask, 0x1F0100u);
    EXPECT_EQ(v5.Modifications().Entry(1).ModifyType, 5);
    EXPECT_EQ(v5.Modifications().Entry(2).ModifyType, 3);
    // Found by fuzzing: the last old kind (and anything clamped to it) stays a known kind, so that
    // the profile reads back as it was written.
    TJPEGImage last;
    // In a version 5 file, type 10 stays 10 and 70 is clamped down to 10 rather than renumbered,
    // so writing the profile again reproduces it.
    p = Load("Version=5\r\nMatchMask=0\r\nNumModifiers=2\r\nModifyType1=10\r\nModifyType2=70", last);
    EXPECT_EQ(p.Modifiers[0].ModifyType, 10);
    EXPECT_EQ(p.Modifiers[1].ModifyType, 10);

    TJPEGImage v3;
    // A text without Version is read as version 3. Its MatchMask is replaced, and its resampling
    // width and height become one modifier of type 0.
    p = Load("MatchMask=0\r\nResamplingWidth=640\r\nResamplingHeight=480", v3); // no Version: 3
    EXPECT_EQ(p.MatchMask, 0x1F8100u);
    EXPECT_EQ(p.NumModifiers, 1);
    EXPECT_EQ(p.Modifiers[0].ModifyType, 0);

    TJPEGImage v7;
    // Version 7 is the version the writer puts out, so the mask and modifier types are read as
    // written, with no upgrade.
    p = Load("Version=7\r\nMatchMask=1\r\nNumModifiers=1\r\nModifyType1=4", v7);
    EXPECT_EQ(p.MatchMask, 1u);
}

TEST(ProfileText, NumOverlaysZeroDeletesTheOverlays) {
    TJPEGImage engine;
    // The overlay is created directly on the engine so that the loaded count of zero has something
    // to remove.
    engine.Overlays().push_back(std::make_unique<TOverlay>(1, 1));
    Load("MatchMask=32768\r\nNumOverlays=0", engine);
    EXPECT_TRUE(engine.Overlays().empty());
}

// The keys no reading asks for: misspelt ones, and those of a part the profile does not use (an
// overlay's text without overlays).
TEST(ProfileText, KeysThatNothingReadsAreNamed) {
    std::vector<std::string> unread;
    // Unread keys come back lowercased and in text order. Comments is read, so it is not listed,
    // and "OverlayText1" is listed because NumOverlays is absent.
    vantorel::ReadProfileText("LumCompressionLevel=40\r\nLumCompresionLevel=9\r\nOverlayText1=x\r\nComments=c",
                              TJPEGImage().GetProfile(), "p", &unread);
    EXPECT_EQ(unread, (std::vector<std::string>{"lumcompresionlevel", "overlaytext1"}));
    // The list was not empty before this call and is empty after it, so ReadProfileText replaces
    // its contents rather than appending.
    vantorel::ReadProfileText("NumOverlays=1\r\nOverlayText1=x", TJPEGImage().GetProfile(), "p", &unread);
    EXPECT_TRUE(unread.empty());
}

TEST(ProfileText, InvalidIntegersRefuseTheWholeFile) {
    // An empty value, a trailing space, an exponent, hex, a value beyond 32 bits and a doubled
    // sign are each refused.
    for (const char* value : {"abc", "", "1e3", "0x10", "99999999999", "12 ", "--4", "+-4"}) {
        TJPEGImage engine;
        engine.Settings().LumCompressionLevel = 77;
        const std::string text = std::string("FilterRadius=") + value + "\r\nLumCompressionLevel=10\r\n";
        // One bad value throws for the whole text, before any key is applied, so the valid
        // LumCompressionLevel on the next line must leave 77 in place.
        try {
            engine.LoadProfileFromText(text, "bad");
            ADD_FAILURE() << "accepted '" << value << "'";
        } catch (const vantorel::EngineError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + value + "' is not a valid integer value");
        }
        EXPECT_EQ(engine.Settings().LumCompressionLevel, 77) << value; // nothing applied
    }
    TJPEGImage engine; // the unsigned masks take the full 32-bit range
    // The unsigned masks accept 4294967295, the largest 32-bit unsigned value, and a negative
    // FilterRadius is still a valid integer, so the load does not throw.
    EXPECT_EQ(Load("ManualSet=4294967295\r\nFilterRadius=-4", engine).ManualSet, 4294967295u);
}

TEST(ProfileText, HostileFilesAreBounded) {
    // Huge unit counts end when the 8191-integer stream is full, quickly and without a large allocation.
    TJPEGImage units;
    const auto start = std::chrono::steady_clock::now();
    // Reading stops at the capacity of the stream, not at the stated count. 8191 / 5 = 1638 units
    // of five integers fit, so the huge count costs neither time nor memory.
    TJPEGProfile p = Load("MatchMask=4096\r\nNumSelUnits=2147483647", units);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(p.NumSelUnits, 8191 / 5);
    EXPECT_LE(p.SelDataCount, 8191);

    TJPEGImage points;
    // A negative point count leaves the first polygon with no points. The second polygon's 100000
    // points cannot fit in 8191 integers, so that unit is dropped and the count falls to 1.
    p = Load("MatchMask=4096\r\nNumSelUnits=2\r\nSelUnitKind1=2\r\nSelUnitNumPoints1=-5\r\n"
             "SelUnitKind2=2\r\nSelUnitNumPoints2=100000",
             points);
    EXPECT_EQ(p.NumSelUnits, 1); // the polygon that cannot fit is not stored
    EXPECT_TRUE(points.SelectionUnits()[0].Points.empty());

    TJPEGImage overlays;
    // The overlay count is capped at 16.
    EXPECT_EQ(Load("NumOverlays=17\r\nMatchMask=32768", overlays).NumOverlays, 16);
    TJPEGImage nul;
    // The explicit length 25 keeps the embedded NUL: 21 characters, the NUL, "1" and CRLF. With
    // the NUL removed the value reads "31", which gives quality 101 - 31 = 70.
    EXPECT_EQ(Load(std::string("LumCompressionLevel=3\0"
                               "1\r\n",
                               25),
                   nul)
                  .LumCompressionLevel,
              70); // NULs removed
}

TEST(ProfileText, FileErrors) {
    QTemporaryDir dir;
    TJPEGImage engine;
    engine.Settings().LumCompressionLevel = 12;
    // Each failed load must throw an EngineError whose message contains the given part, and it
    // must leave the quality of 12 set beforehand untouched.
    const auto expectError = [&](const std::string& path, const std::string& part) {
        try {
            engine.LoadProfileText(path);
            ADD_FAILURE() << "loaded " << path;
        } catch (const vantorel::EngineError& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        EXPECT_EQ(engine.Settings().LumCompressionLevel, 12);
    };
    expectError(dir.filePath("missing.jcp").toStdString(), "missing.jcp");
    // A folder path is refused with a message that names it as a folder.
    expectError(dir.path().toStdString(), "folder");
    // 1 MiB + 1 bytes is one byte over the accepted size.
    std::vector<std::uint8_t> big(1024 * 1024 + 1, 'x');
    expectError(testsupport::WriteTempFile(dir.path().toStdString(), "big.jcp", big), "too large");
    // A device that never ends is refused by the same size limit, so the read stops instead of
    // running forever.
    expectError("/dev/zero", "too large");
    try {
        // Saving into a folder that does not exist throws, and the message names the file.
        engine.SaveProfileText(dir.filePath("no/such/folder/p.jcp").toStdString());
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const vantorel::EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("p.jcp"), std::string::npos);
    }
}

TEST(ProfileText, MatchBitsOfKeys) {
    // Keys match regardless of case. Indexed keys map by their stem whatever their numbers, a
    // "Value" key of a modifier belongs to two parts at once, and Version belongs to none.
    EXPECT_EQ(vantorel::MatchBitsOfKey("restartinterval"), vantorel::kMatchRestart);
    EXPECT_EQ(vantorel::MatchBitsOfKey("QualityEqualizerBand3"), vantorel::kMatchEqualizer);
    EXPECT_EQ(vantorel::MatchBitsOfKey("SelUnitPnt3X2"), vantorel::kMatchSelections);
    EXPECT_EQ(vantorel::MatchBitsOfKey("Value1_4"), vantorel::kMatchRotation | vantorel::kMatchOtherModifications);
    EXPECT_EQ(vantorel::MatchBitsOfKey("Version"), 0u);
}

} // namespace
