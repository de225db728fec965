// The settings store: string values, defaults at missing or malformed values, the records, and
// files that are not what they should be.
#include "Preferences.h"
#include "ResamplingHistory.h"
#include "SettingsStore.h"
#include "WindowValues.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <unistd.h>

namespace {

using namespace vantorel;

// The fixture gives each test its own temporary folder, so one test's ini files never meet
// another's, and the folder goes away with the fixture.
class Settings : public ::testing::Test {
protected:
    QString File(const char* name = "VTR.ini") const { return m_dir.filePath(name); }
    // ASSERT_TRUE inside this void helper returns only from the helper. A failed open therefore
    // skips the write, but the calling test keeps running.
    void WriteRaw(const QString& path, const QByteArray& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
};

// Each store lives in its own braces. The loading store is gone before the saving one opens the
// same file, and the saving one is gone before the file is read raw and loaded again. The first
// load reads a file that does not exist yet.
TEST_F(Settings, FirstRunDefaultsAndTheRoundTrip) {
    Preferences p;
    TBatchProcOptions b;
    {
        SettingsStore store(File());
        LoadPreferences(store, p, b);
    }
    EXPECT_TRUE(p.FirstRun());
    EXPECT_EQ(p.ComprDelay, 1500);
    EXPECT_EQ(p.KeepMetadataOptions, 65536);
    EXPECT_TRUE(b.BatchFNContOrig);
    EXPECT_EQ(b.BatchFNLeadZeroesN, 4);
    EXPECT_EQ(b.BatchUIMode, 0);

    // Some values cross limits. The 80-character profile name comes back as 64 characters, and the
    // ten-letter sharing ID comes back as its first eight letters.
    p.ComprDelay = 700;
    p.FlatButtons = false;
    p.NameDefProfile = QString(80, 'n');
    p.SharingUserID = "abcdefghij";
    p.ImageBrowseDirection = -1;
    p.InitComprParams = 4;
    b.BatchFNPrefix = "web_";
    b.BatchUIMode = 3;
    b.BatchMinGain = 12;
    b.BatchRemoveLocation = true;
    {
        SettingsStore store(File());
        SavePreferences(store, p, b);
        ASSERT_TRUE(store.Flush());
    }
    QFile raw(File());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    // The raw text shows that the number is stored as the text "700" and that the save also wrote
    // ParamsSaved=1. After this save the next load reports FirstRun false.
    EXPECT_TRUE(text.contains("ComprDelay=700")) << text.toStdString(); // every value a string
    EXPECT_TRUE(text.contains("ParamsSaved=1"));

    Preferences q;
    TBatchProcOptions c;
    SettingsStore store(File());
    LoadPreferences(store, q, c);
    EXPECT_FALSE(q.FirstRun());
    EXPECT_EQ(q.ComprDelay, 700);
    EXPECT_FALSE(q.FlatButtons);
    EXPECT_EQ(q.NameDefProfile.size(), 64);
    EXPECT_EQ(q.SharingUserID, "abcdefgh");
    EXPECT_EQ(q.ImageBrowseDirection, -1);
    EXPECT_EQ(q.InitComprParams, 4);
    EXPECT_EQ(c.BatchFNPrefix, "web_");
    EXPECT_EQ(c.BatchUIMode, 3);
    EXPECT_EQ(c.BatchMinGain, 12);
    EXPECT_TRUE(c.BatchRemoveLocation);
}

// Each case stores a text for ComprDelay and names the value the load gives. Unparsable text, hex,
// an exponent and a number beyond int fall back to the default 1500. -1 becomes 100 and 9000
// becomes 5000, so in-range limits clamp instead of resetting. Surrounding spaces are accepted.
TEST_F(Settings, MalformedAndOutOfRangeValues) {
    struct Case {
        const char* stored;
        int comprDelay;
    };
    for (const Case& c : {Case{"abc", 1500}, Case{"-1", 100}, Case{"1e12", 1500}, Case{"99999999999", 1500},
                          Case{"0x10", 1500}, Case{" 2000 ", 2000}, Case{"", 1500}, Case{"9000", 5000}}) {
        // Non-empty texts share m.ini, each case overwriting the key before it loads. The empty
        // text uses e.ini.
        SettingsStore store(File(c.stored[0] ? "m.ini" : "e.ini"));
        store.WriteText("ComprDelay", c.stored);
        Preferences p;
        TBatchProcOptions b;
        LoadPreferences(store, p, b);
        EXPECT_EQ(p.ComprDelay, c.comprDelay) << "'" << c.stored << "'";
    }
    int value = 0;
    // Trailing characters make the parse fail. The lowest int, -2147483648, still parses, so the
    // whole 32-bit range is reachable.
    EXPECT_FALSE(ParseStoredInt("12a", value));
    EXPECT_TRUE(ParseStoredInt("-2147483648", value));
    EXPECT_EQ(value, -2147483648);
}

// Without a BatchUIMode key, the mode comes from the older keys. BatchMinWnd 1 gives 2.
// BatchMinWnd 0 with BatchFGProcess 0 gives 1. Neither key gives 0.
TEST_F(Settings, OlderBatchModesAndNumberedLists) {
    struct Case {
        const char* minWnd;
        const char* fgProcess;
        int mode;
    };
    for (const Case& c : {Case{"1", nullptr, 2}, Case{"0", "0", 1}, Case{nullptr, nullptr, 0}}) {
        // Removing the file first keeps one case's keys out of the next case's load.
        QFile::remove(File("b.ini"));
        SettingsStore store(File("b.ini"));
        if (c.minWnd)
            store.WriteText("BatchMinWnd", c.minWnd);
        if (c.fgProcess)
            store.WriteText("BatchFGProcess", c.fgProcess);
        Preferences p;
        TBatchProcOptions b;
        LoadPreferences(store, p, b);
        EXPECT_EQ(b.BatchUIMode, c.mode);
    }

    // Reading stops at the first missing number, so entries 1 and 3 yield only "/photos/a". An
    // empty entry in a written list does not cut the list short: {"/x", "", "/y"} reads back as
    // the two paths.
    SettingsStore store(File("l.ini"));
    store.WriteText("RecentOpenDir1", "/photos/a");
    store.WriteText("RecentOpenDir3", "/photos/c");
    EXPECT_EQ(ReadNumberedList(store, "RecentOpenDir"), QStringList{"/photos/a"});
    WriteNumberedList(store, "RecentSaveDir", {"/x", "", "/y"});
    EXPECT_EQ(ReadNumberedList(store, "RecentSaveDir"), (QStringList{"/x", "/y"}));
}

// A first load on an empty file takes the given default bounds, reports EarlyRun, and sets
// ExportDir equal to SaveDir.
TEST_F(Settings, WindowValuesAndTheResamplingHistory) {
    {
        SettingsStore store(File());
        const WindowValues first = LoadWindowValues(store, QRect(10, 20, 1024, 737));
        EXPECT_EQ(first.Bounds, QRect(10, 20, 1024, 737));
        EXPECT_TRUE(first.EarlyRun());
        EXPECT_EQ(first.ExportDir, first.SaveDir);
        WindowValues v = first;
        v.MainFormMaximized = true;
        v.Bounds = QRect(1, 2, 3, 4);
        SaveWindowValues(store, v, false);
    }
    SettingsStore store(File());
    const WindowValues second = LoadWindowValues(store, QRect(10, 20, 1024, 737));
    EXPECT_TRUE(second.MainFormMaximized);
    // The stored window is marked maximised, so the saved (1, 2, 3, 4) does not replace the
    // bounds. After one save, StartCtr reads 1.
    EXPECT_EQ(second.Bounds, QRect(10, 20, 1024, 737)); // a maximised window leaves its bounds alone
    EXPECT_EQ(second.StartCtr, 1);

    // Thirty entries with widths 0 to 29 are saved. Only the newest 25 come back, so the first
    // entry read has width 30 − 25 = 5.
    std::vector<ResamplingEntry> history(30);
    for (int i = 0; i < 30; ++i)
        history[static_cast<std::size_t>(i)].Width = i;
    SaveResamplingHistory(store, history);
    const auto back = LoadResamplingHistory(store);
    ASSERT_EQ(back.size(), 25u);
    EXPECT_EQ(back.front().Width, 5); // the newest 25, oldest first
    // The keys live in the "Resampling" group, so the group is set for editing and then reset to
    // the top level before loading. With HUnits1 gone, the height units take the width units' 2.
    store.SetGroup("Resampling");
    store.Remove("HUnits1");
    store.WriteText("WUnits1", "2");
    store.SetGroup({});
    EXPECT_EQ(LoadResamplingHistory(store).front().HUnits, 2); // defaults to the width units
}

// There are three unreadable settings files: a megabyte of patterned bytes, 5 MiB of '[' and a
// folder named like the file. Each must load the defaults within a second and survive a save
// without being replaced.
TEST_F(Settings, BadFilesGiveDefaultsQuicklyAndAreNotDestroyed) {
    QByteArray garbage(1 << 20, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) & 0xFF);
    WriteRaw(File("garbage.ini"), garbage);
    WriteRaw(File("huge.ini"), QByteArray(5 << 20, '['));
    QDir(m_dir.path()).mkdir("folder.ini");
    for (const char* name : {"garbage.ini", "huge.ini", "folder.ini"}) {
        const auto start = std::chrono::steady_clock::now();
        Preferences p;
        TBatchProcOptions b;
        {
            SettingsStore store(File(name));
            LoadPreferences(store, p, b);
            EXPECT_EQ(p.ComprDelay, 1500) << name;
            SavePreferences(store, p, b);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << name;
    }
    QFile big(File("huge.ini"));
    EXPECT_EQ(big.size(), 5 << 20); // left as it was

    // A folder without write access: the values cannot be saved, nothing half-written remains.
    if (geteuid() != 0) {
        // Root writes regardless of permission bits, so this part runs only for other users.
        const QString locked = m_dir.filePath("locked");
        QDir(m_dir.path()).mkdir("locked");
        // The folder can be read and entered but not written to.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        {
            SettingsStore store(locked + "/VTR.ini");
            store.WriteInt("ComprDelay", 300);
            EXPECT_FALSE(store.Flush());
        }
        // Hidden files are listed too, so a temporary file left from the failed save would show
        // here.
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Write permission is given back so the temporary folder can be removed with its contents.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Both stores open the same file before either writes, and each flushes only its own key. The
// third store sees both keys, so the second flush does not drop the first store's key.
TEST_F(Settings, TwoInstancesWritingTogetherKeepEveryKey) {
    SettingsStore a(File()), b(File());
    a.WriteInt("ComprDelay", 200);
    b.WriteText("OpenDir", "/photos");
    ASSERT_TRUE(a.Flush());
    ASSERT_TRUE(b.Flush());
    SettingsStore c(File());
    EXPECT_EQ(c.ReadInt("ComprDelay", 0), 200);
    EXPECT_EQ(c.ReadText("OpenDir"), "/photos");
}

// A message key reads as not silenced until SetSilenced marks it. The same store then reports it
// as silenced.
TEST_F(Settings, DontShowAgainAnswers) {
    SettingsStore store(File());
    EXPECT_FALSE(IsSilenced(store, "Quality1"));
    SetSilenced(store, "Quality1", true);
    EXPECT_TRUE(IsSilenced(store, "Quality1"));
}

} // namespace
