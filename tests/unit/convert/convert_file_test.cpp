// The conversion entry's file handling: the temporary output, putting it in
// place, cancelled and failing jobs, and the trash.
#include "convert/convert_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "convert/last_error.h"
#include "test_stages.h"
#include "test_support.h"

namespace {

using teststages::pattern;
using teststages::script;

std::vector<uint8_t> text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The trash of these tests: HOME and XDG_DATA_HOME point into one temporary
// folder for the whole process (the desktop library reads them once). The
// files to recycle live in that folder too, so they share its volume.
const std::string& trashHome() {
    // Runs once, at the first call, so a test that uses the trash must call this before its first
    // conversion; RecycleTest does so in SetUp. The folder is static because the environment keeps
    // pointing to it until the process ends.
    static const std::string home = [] {
        static sxtest::TempDir dir;
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        return dir.path();
    }();
    return home;
}

// The trash keeps a file under its own name only while that name is free there, so tests that look
// for a file here start with an empty trash.
std::string trashed(const std::string& name) {
    return trashHome() + "/data/Trash/files/" + name;
}

// Runs convertFile on scripted stages in place of real codecs. A test says through script() what
// the stages do, calls convert(), then looks at the files and at what the stages recorded. The
// script is shared by the whole process, so it has to be reset before each job whose settings
// differ.
class ConvertFileTest : public ::testing::Test {
  protected:
    // Tests with a table also call this by hand between rows. It resets the script, the names and
    // the input file, but it does not empty the folder, and changes to the script or the names
    // must come after it.
    void SetUp() override {
        teststages::resetScript();
        script().sourceBytes = 30000;
        input = dir.file("in.wav");
        output = dir.file("song.ogg");
        sxtest::writeFile(input, text("the input"));
    }

    // The wide strings are members because params keeps bare pointers to them, and a test may use
    // params again after this returns.
    int32_t convert(uint16_t outputType = SX_OUTPUT_OGG, uint8_t flags = 0) {
        wideInput = sxtest::u16(input);
        wideOutput = sxtest::u16(output);
        params = ConvertParams{};
        params.inputName = wideInput.c_str();
        params.outputName = wideOutput.c_str();
        params.format.outputType = outputType;
        params.format.nSamplesPerSec = 44100;
        params.flags = flags;
        const int32_t result = convertFile(&params, u"/opt/encoder/", registry);
        // The stages write to a temporary name, yet the caller's structure must still point to the
        // caller's own string afterwards.
        EXPECT_EQ(params.outputName, wideOutput.c_str());
        return result;
    }

    // The output name the writing stage was given.
    std::string writtenTo() const {
        // Takes the first non-empty name among the recorded opens; an empty result means that no
        // stage was given a file to write, as in playback.
        for (const teststages::OpenRecord& r : script().opens) {
            if (!r.outputName.empty()) {
                return r.outputName;
            }
        }
        return "";
    }

    sxtest::TempDir dir;
    TypeRegistry registry = teststages::testRegistry();
    std::string input;
    std::string output;
    std::u16string wideInput;
    std::u16string wideOutput;
    ConvertParams params{};
};

TEST_F(ConvertFileTest, CompletedJobReplacesTheOutput) {
    sxtest::writeFile(output, text("old output"));
    EXPECT_EQ(convert(), 0);
    // The temporary lies in the folder of the output and ends in .wav although the output is Ogg.
    EXPECT_EQ(writtenTo(), dir.file("__temp__.wav"));
    EXPECT_EQ(sxtest::readFile(output), pattern(30000));
    EXPECT_EQ(sxtest::readFile(input), text("the input"));
    // Shows that the temporary file is gone as well.
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "song.ogg"}));
    ASSERT_EQ(script().settings.size(), 2u);  // the writer and the converter
    EXPECT_EQ(script().settings[0].encoderDirectory.text(), u"/opt/encoder/");
}

TEST_F(ConvertFileTest, TemporaryNameIsTheFirstFreeOne) {
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    };
    // The last row has a gap: only number 1 is taken, so the plain name is still free and wins.
    const Case cases[] = {
        {{}, "__temp__.wav"},
        {{"__temp__.wav"}, "__temp__.1.wav"},
        {{"__temp__.wav", "__temp__.1.wav"}, "__temp__.2.wav"},
        {{"__temp__.1.wav"}, "__temp__.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        sxtest::TempDir folder;
        for (const std::string& name : c.present) {
            sxtest::writeFile(folder.file(name), text("user's " + name));
        }
        // Must come before the next line, because it sets the output back to the fixture's own
        // folder.
        SetUp();
        output = folder.file("song.ogg");
        EXPECT_EQ(convert(), 0);
        EXPECT_EQ(writtenTo(), folder.file(c.expected));
        EXPECT_EQ(sxtest::readFile(output), pattern(30000));
        for (const std::string& name : c.present) {
            EXPECT_EQ(sxtest::readFile(folder.file(name)), text("user's " + name));
        }
        // The files that were there plus the new output, so no temporary is left.
        EXPECT_EQ(sxtest::listDir(folder.path()).size(), c.present.size() + 1);
    }
}

TEST_F(ConvertFileTest, OutputWithoutFolderUsesTheCurrentOne) {
    const std::filesystem::path before = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    output = "song.ogg";
    input = "in.wav";
    // The result is kept and checked only after the old directory is back, since the current
    // directory belongs to the whole process and this one is deleted with the fixture.
    const int32_t result = convert();
    std::filesystem::current_path(before);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(writtenTo(), "./__temp__.wav");
    EXPECT_EQ(sxtest::readFile(dir.file("song.ogg")), pattern(30000));
    EXPECT_FALSE(sxtest::exists(dir.file("__temp__.wav")));
}

TEST_F(ConvertFileTest, CancelledJobs) {
    // The source calls Cancel after its second read of 10240 bytes: that read
    // is not pumped, so the partial output holds the first one.
    struct Case {
        int32_t code;
        uint8_t flags;
        bool partialInPlace;
    };
    // Only codes 1 and 2 obey DiscardCancelled; with 0 and 5 the partial output replaces the old
    // one in spite of the flag.
    const Case cases[] = {
        {1, 0, true},
        {1, DiscardCancelled, false},
        {2, 0, true},
        {2, DiscardCancelled, false},
        {0, DiscardCancelled, true},
        {5, DiscardCancelled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.flags != 0 ? " discard" : " keep"));
        SetUp();
        sxtest::writeFile(output, text("old output"));
        script().cancelAtRead = 2;
        script().cancelCode = c.code;
        // The cancel code itself is the result, so a job cancelled with 0 returns the same as a
        // completed one and only the shorter output tells them apart.
        EXPECT_EQ(convert(SX_OUTPUT_OGG, c.flags), c.code);
        // Of the 30000 bytes only the first read of 10240 arrives.
        EXPECT_EQ(sxtest::readFile(output), c.partialInPlace ? pattern(10240) : text("old output"));
        EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "song.ogg"}));
    }
}

TEST_F(ConvertFileTest, FailingJobLeavesTheOldOutput) {
    struct Case {
        const char* what;
        // A lambda without captures converts to this pointer; it can still arrange the job because
        // script() is reachable from everywhere.
        void (*arrange)();
    };
    // The rows fail at different points, from the probe to the close. An error at close comes
    // after the data was written, so the output may be replaced only once the close has succeeded.
    // In the last row the failure outweighs the cancel: the result is -1, not 1.
    const Case cases[] = {
        {"the output cannot be created", [] { script().openResult["ogg"] = NS_E_FILE_WRITE; }},
        {"the converter fails", [] { script().openResult["wav"] = E_FAIL; }},
        {"the source fails", [] { script().openResult["wav-source"] = E_FAIL; }},
        {"a stage throws", [] { script().throwInOpen = "wav-source"; }},
        {"the output cannot be finished", [] { script().closeResult["ogg"] = E_DISK_FULL; }},
        {"the probe gives nothing", [] { script().probe[1].reset(); }},
        {"cancelled, then failing",
         [] {
             script().cancelInSourceOpen = 1;
             script().openResult["wav-source"] = E_FAIL;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        sxtest::writeFile(output, text("old output"));
        // After SetUp, which would wipe out what this sets.
        c.arrange();
        // RecycleInput is set so that a failing job which still moved its input to the trash would
        // be caught.
        EXPECT_EQ(convert(SX_OUTPUT_OGG, RecycleInput), -1);
        EXPECT_EQ(sxtest::readFile(output), text("old output"));
        EXPECT_EQ(sxtest::readFile(input), text("the input"));
        EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "song.ogg"}));
    }
}

TEST_F(ConvertFileTest, UnknownInputChangesNoFile) {
    for (const char* name : {"in.flac", "notes.txt"}) {
        SCOPED_TRACE(name);
        SetUp();
        input = dir.file(name);
        sxtest::writeFile(input, text("not audio"));
        sxtest::writeFile(output, text("old output"));
        const std::vector<std::string> before = sxtest::listDir(dir.path());
        EXPECT_EQ(convert(SX_OUTPUT_OGG, RecycleInput), -1);
        EXPECT_EQ(sxtest::listDir(dir.path()), before);
        EXPECT_EQ(sxtest::readFile(input), text("not audio"));
        EXPECT_EQ(sxtest::readFile(output), text("old output"));
        // The job is refused before a stage is opened, so there is no temporary file to clean up
        // either.
        EXPECT_TRUE(script().opens.empty());
        std::filesystem::remove(input);
    }
}

TEST_F(ConvertFileTest, PairWithoutStagesChangesNoFile) {
    sxtest::writeFile(output, text("old output"));
    // WAV input and no output.
    registry = TypeRegistry();
    // The input is known here but nothing can write Ogg, so the pair has no route although the
    // file itself is fine.
    registry.add(FormatDescriptor{.name = "wav", .suffixes = {"wav"}, .input = &kWavInputEntry});
    registry.add(teststages::testInput<1>(kWavInputEntry));
    EXPECT_EQ(convert(SX_OUTPUT_OGG, RecycleInput), -1);
    EXPECT_EQ(sxtest::readFile(output), text("old output"));
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "song.ogg"}));
}

TEST_F(ConvertFileTest, UnusableOutputFolderFails) {
    output = dir.file("missing/song.ogg");
    EXPECT_EQ(convert(), -1);
    // A missing output folder is an error; it is not created on the way.
    EXPECT_FALSE(sxtest::exists(dir.file("missing")));
    EXPECT_TRUE(script().opens.empty());
}

TEST_F(ConvertFileTest, OutputThatCannotBeReplacedFails) {
    // A folder stands at the output name: the rename fails, the temporary
    // file goes, and the folder stays.
    output = dir.file("song.ogg");
    std::filesystem::create_directory(output);
    // A file inside shows that the folder was neither emptied nor replaced.
    sxtest::writeFile(output + "/keep", text("kept"));
    // The conversion itself runs through and only the last step fails, so the cleanup has to cover
    // that step too.
    EXPECT_EQ(convert(), -1);
    EXPECT_EQ(sxtest::readFile(output + "/keep"), text("kept"));
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "song.ogg"}));
}

TEST_F(ConvertFileTest, PlaybackTouchesNoFile) {
    sxtest::writeFile(output, text("old output"));
    // A user's file with the temporary name must survive, since playback has no use for a
    // temporary.
    sxtest::writeFile(dir.file("__temp__.wav"), text("user's file"));
    EXPECT_EQ(convert(SX_OUTPUT_PLAYBACK), 0);
    EXPECT_EQ(writtenTo(), "");
    EXPECT_EQ(sxtest::readFile(output), text("old output"));
    EXPECT_EQ(sxtest::readFile(dir.file("__temp__.wav")), text("user's file"));
    EXPECT_EQ(sxtest::listDir(dir.path()).size(), 3u);
}

// A stage's warning is the last error of a job that completes or is
// cancelled, never of one that fails, and is gone with the next job.
TEST_F(ConvertFileTest, AStagesWarningIsTheLastErrorOfAJobThatDoesNotFail) {
    struct Case {
        const char* what;
        void (*arrange)();
        int32_t result;
        HRESULT lastError;
    };
    // The order matters: the last row follows a failing job and shows that neither the old error
    // nor the old warning remains. In the failing row the error at close takes the place of the
    // warning given at open.
    const Case cases[] = {
        {"completed", [] { script().openWarning["ogg"] = SX_W_NO_SOUND_OUTPUT; }, 0,
         SX_W_NO_SOUND_OUTPUT},
        {"cancelled",
         [] {
             script().openWarning["ogg"] = SX_W_NO_SOUND_OUTPUT;
             script().cancelAtRead = 1;
         },
         1, SX_W_NO_SOUND_OUTPUT},
        {"failing",
         [] {
             script().openWarning["ogg"] = SX_W_NO_SOUND_OUTPUT;
             script().closeResult["ogg"] = E_DISK_FULL;
         },
         -1, E_DISK_FULL},
        {"the next job, without a warning", [] {}, 0, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange();
        EXPECT_EQ(convert(), c.result);
        EXPECT_EQ(lastError(), c.lastError);
    }
}

TEST_F(ConvertFileTest, RefusesBadArguments) {
    EXPECT_EQ(convertFile(nullptr, nullptr, registry), -1);
    // All zero, so both names are null.
    ConvertParams empty{};
    EXPECT_EQ(convertFile(&empty, nullptr, registry), -1);
    EXPECT_TRUE(script().opens.empty());
}

TEST_F(ConvertFileTest, EncoderDirectoryReachesTheStages) {
    EXPECT_EQ(convert(), 0);
    ASSERT_FALSE(script().settings.empty());
    for (const StageSettings& settings : script().settings) {
        EXPECT_EQ(settings.encoderDirectory.text(), u"/opt/encoder/");
    }
    // A null folder leaves the prefix empty.
    script().settings.clear();
    // The copied pointers are still good, because the strings they point to are members of the
    // fixture.
    ConvertParams again = params;
    EXPECT_EQ(convertFile(&again, nullptr, registry), 0);
    ASSERT_FALSE(script().settings.empty());
    for (const StageSettings& settings : script().settings) {
        EXPECT_EQ(settings.encoderDirectory.text(), u"");
    }
}

TEST_F(ConvertFileTest, SecondConversionWhileOneRunsIsRefused) {
    // Static because the callback captures nothing and has no other way to hand its results out.
    static int32_t nested;
    static HRESULT nestedError;
    static std::string nestedOutput;
    nestedOutput = dir.file("other/second.ogg");
    std::filesystem::create_directory(dir.file("other"));
    script().duringSource = [] {
        const std::u16string in = sxtest::u16("/nonexistent/x.wav");
        const std::u16string out = sxtest::u16(nestedOutput);
        ConvertParams second{};
        second.inputName = in.c_str();
        second.outputName = out.c_str();
        second.format.outputType = SX_OUTPUT_WAV;
        const TypeRegistry other = teststages::testRegistry();
        nested = convertFile(&second, u"/elsewhere/", other);
        // Read inside the callback, directly after the refused call, because the outer conversion
        // sets the last error again when it ends.
        nestedError = lastError();
    };
    EXPECT_EQ(convert(), 0);
    EXPECT_EQ(nested, -1);
    // The input named above does not exist, so -1 alone would prove little; the busy code shows
    // that the call was refused for the right reason.
    EXPECT_EQ(nestedError, SX_E_BUSY);
    // The refused call made no stage: only this conversion's writer and
    // converter were set up, with this conversion's encoder folder.
    ASSERT_EQ(script().settings.size(), 2u);
    for (const StageSettings& settings : script().settings) {
        EXPECT_EQ(settings.encoderDirectory.text(), u"/opt/encoder/");
    }
    // No output and no temporary file from the refused call.
    EXPECT_TRUE(sxtest::listDir(dir.file("other")).empty());
    EXPECT_EQ(sxtest::readFile(output), pattern(30000));
}

// ---- RecycleInput ----

class RecycleTest : public ConvertFileTest {
  protected:
    void SetUp() override {
        // Replaces the base SetUp without calling it, since input and output must lie under the
        // trash home. Calling trashHome() here also sets the environment before the first
        // conversion.
        folder = std::make_unique<std::string>(trashHome() + "/work");
        std::filesystem::remove_all(*folder);
        // Empties the trash, so that in.wav keeps its name there, and removes the blocking file an
        // earlier test may have left.
        std::filesystem::remove_all(trashHome() + "/data");
        std::filesystem::create_directories(*folder);
        teststages::resetScript();
        script().sourceBytes = 30000;
        input = *folder + "/in.wav";
        output = *folder + "/song.ogg";
        sxtest::writeFile(input, text("the input"));
    }
    // Makes the trash refuse: a file stands where its folder would be.
    void breakTrash() {
        std::filesystem::create_directories(trashHome() + "/data");
        sxtest::writeFile(trashHome() + "/data/Trash", text("not a folder"));
    }
    std::unique_ptr<std::string> folder;
};

TEST_F(RecycleTest, CompletedJobMovesTheInputToTheTrash) {
    EXPECT_EQ(convert(SX_OUTPUT_OGG, RecycleInput), 0);
    EXPECT_FALSE(sxtest::exists(input));
    EXPECT_EQ(sxtest::readFile(trashed("in.wav")), text("the input"));
    EXPECT_EQ(sxtest::readFile(output), pattern(30000));
}

TEST_F(RecycleTest, SameNameConvertsInPlace) {
    output = input;
    // The input has to leave its name before the output can take it, so the old bytes end up in
    // the trash and the new ones under the same name.
    EXPECT_EQ(convert(SX_OUTPUT_WAV, RecycleInput), 0);
    EXPECT_EQ(sxtest::readFile(trashed("in.wav")), text("the input"));
    EXPECT_EQ(sxtest::readFile(output), pattern(30000));
    EXPECT_EQ(sxtest::listDir(*folder), (std::vector<std::string>{"in.wav"}));
}

// An output name that is a hard link of the input, or of another file: the
// input keeps its bytes under its own name (and in the trash), while an old
// output that is no input is written in place, so its other names see the
// new output.
TEST_F(RecycleTest, HardLinksOfTheInputKeepIt) {
    for (const uint8_t flags : {uint8_t{0}, uint8_t{RecycleInput}}) {
        SCOPED_TRACE(static_cast<int>(flags));
        std::filesystem::remove_all(trashHome() + "/data");
        // link() fails when the new name exists, and the first pass leaves an output behind.
        std::filesystem::remove(output);
        sxtest::writeFile(input, text("the input"));
        // Both names now stand for one file, so writing the output in place would destroy the
        // input.
        ASSERT_EQ(link(input.c_str(), output.c_str()), 0);
        EXPECT_EQ(convert(SX_OUTPUT_OGG, flags), 0);
        EXPECT_EQ(sxtest::readFile(output), pattern(30000));
        // With the flag the input's bytes are in the trash, without it they are still under the
        // input's name.
        EXPECT_EQ(sxtest::readFile(flags != 0 ? trashed("in.wav") : input), text("the input"));
    }
    const std::string other = *folder + "/other.ogg";
    sxtest::writeFile(input, text("the input"));
    sxtest::writeFile(output, text("old output"));
    ASSERT_EQ(link(output.c_str(), other.c_str()), 0);
    EXPECT_EQ(convert(SX_OUTPUT_OGG), 0);
    // The second name sees the new bytes only if the old output was written in place; a rename
    // over it would leave the old bytes here.
    EXPECT_EQ(sxtest::readFile(other), pattern(30000));
    EXPECT_EQ(sxtest::readFile(input), text("the input"));
    EXPECT_EQ(sxtest::listDir(*folder),
              (std::vector<std::string>{"in.wav", "other.ogg", "song.ogg"}));
}

TEST_F(RecycleTest, RefusedTrashKeepsTheInput) {
    breakTrash();
    // The output has a name of its own, so a refused trash costs nothing and the job still counts
    // as completed.
    EXPECT_EQ(convert(SX_OUTPUT_OGG, RecycleInput), 0);
    EXPECT_EQ(sxtest::readFile(input), text("the input"));
    EXPECT_EQ(sxtest::readFile(output), pattern(30000));
}

TEST_F(RecycleTest, RefusedTrashNeverReplacesTheInput) {
    breakTrash();
    output = input;
    // Here the output could only take its place by destroying the input, so the job fails, the
    // input stays and the temporary file is removed.
    EXPECT_EQ(convert(SX_OUTPUT_WAV, RecycleInput), -1);
    EXPECT_EQ(sxtest::readFile(input), text("the input"));
    EXPECT_EQ(sxtest::listDir(*folder), (std::vector<std::string>{"in.wav"}));
}

TEST_F(RecycleTest, CancelledJobKeepsTheInput) {
    // No cancel code is set, so the job returns the 1 that the reset script cancels with.
    script().cancelAtRead = 2;
    EXPECT_EQ(convert(SX_OUTPUT_OGG, RecycleInput), 1);
    EXPECT_EQ(sxtest::readFile(input), text("the input"));
    EXPECT_EQ(sxtest::readFile(output), pattern(10240));
    // The trash folder is not even created, although the partial output was put in place.
    EXPECT_FALSE(sxtest::exists(trashHome() + "/data/Trash"));
}

}  // namespace
