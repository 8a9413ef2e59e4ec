// Helpers shared by the tests: temporary folders, files, tools, fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sxtest {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A folder of this test process's own for the fixtures that its cases share
// (made on first use, removed when the process ends). Tests run in parallel
// processes, so a shared fixture under a fixed name could be replaced by
// another process's copy while it is being read.
const TempDir& processFixtureDir();

// Runs a shell command; returns its standard output. *status receives the exit
// status (-1 when it could not run).
std::string run(const std::string& command, int* status = nullptr);
// Runs a command and fails the current test when it exits non-zero.
std::string mustRun(const std::string& command);
// Runs a shell command on a terminal of its own (a pseudo-terminal from
// script(1)) with input typed into it; returns what the terminal showed, with
// each carriage return made a line break. *status as for run.
std::string runOnTerminal(const std::string& command, const std::string& input,
                          int* status = nullptr);
// Quotes a text for the shell.
std::string quote(const std::string& text);
// text without its trailing line breaks.
std::string trimmed(std::string text);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);
bool exists(const std::string& path);
uint64_t fileSize(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> listDir(const std::string& path);

std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& utf16);
// text as UTF-16LE bytes with a NUL unit at the end.
std::vector<uint8_t> utf16z(const std::u16string& text);

// Polls condition every millisecond for up to ten seconds; false when it never
// held.
bool eventually(const std::function<bool()>& condition);

// Runs body in a child process whose files may not grow past limit bytes (a
// write beyond fails instead of raising SIGXFSZ); returns the child's exit
// status, body's result, or -1 when it did not exit.
int withFileLimit(uint64_t limit, const std::function<int()>& body);

// Runs the built tool with args in a child process (input and output on
// /dev/null) and stops it (SIGSTOP) once `file` holds data; returns the
// child's id, or -1 (the test failed) when the child ended or 60 seconds
// passed first. The signals in `ignored` are ignored in the child from its
// start, as nohup ignores SIGHUP.
int startCliAndStopAt(const std::vector<std::string>& args, const std::string& file,
                      const std::vector<int>& ignored = {});
// Sends the signals to a child that startCliAndStopAt stopped, lets it go on
// and waits for it: its exit status, or 128 + the signal that ended it.
int signalAndWait(int child, const std::vector<int>& signals);

// A tone of the given shape written by sox (a sum of two sines with a little
// noise, so encoders see real work).
void makeTone(const std::string& path, int rate, int channels, int bits, double seconds);
// A 1.37-second tone written by sox with the output options `tone`, encoded
// by the shell command `encoder` (IN and OUT stand for the files) into name
// in dir; returns that path. The tone stays as name.src.wav.
std::string encodeTone(const TempDir& dir, const std::string& name, const std::string& tone,
                       const std::string& encoder);
// The samples of a WAV file as sox reads them, raw.
std::string soxSamples(const std::string& wav);
// The shell command `pattern` with its words IN and OUT replaced by the
// quoted paths in and out; the paths themselves are never searched, as a
// temporary name may hold those letters.
std::string fillInOut(const std::string& pattern, const std::string& in, const std::string& out);
// A tone of makeTone's shape encoded by oggenc at quality into name.ogg in
// dir; returns that path. The tone stays as name.wav. Each file gets a serial
// number of its own, so that the links of a chained file made from them are
// told apart.
std::string encodeOggTone(const TempDir& dir, const std::string& name, int rate, int channels,
                          double seconds, int quality = 3);

std::string sourceDir();
std::string buildDir();
// The folder holding libsxconvert.so and lame_enc.so.
std::string libDir();
// The built command-line tool.
std::string cliPath();
// The Python interpreter with pytest, mutagen and distributed (SX_PYTHON).
std::string pythonPath();

}  // namespace sxtest
