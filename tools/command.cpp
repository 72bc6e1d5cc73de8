// The runner's command line, --describe and the shipped language file
// (tools/runner.h).
#include <cctype>
#include <cstdio>
#include <exception>
#include <cerrno>
#include <cstring>
#include <new>
#include <ostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "testhost/simulation.h"
#include "testhost/paths.h"
#include "tools/block_function.h"
#include "tools/input_file.h"
#include "tools/interrupt.h"
#include "tools/json_reader.h"
#include "tools/message_text.h"
#include "tools/models.h"
#include "tools/file_system.h"
#include "tools/output_paths.h"
#include "tools/path_text.h"
#include "tools/process.h"
#include "tools/report.h"
#include "tools/result_files.h"
#include "tools/runner.h"
#include "tools/runner_internal.h"

namespace w38run {

namespace {

using testhost::host;

const char kExitCodes[] =
    "Exit codes:\n"
    "  0  every block finished with a result\n"
    "  1  the scheme file, a deliverable, a setting or the language file is wrong\n"
    "  2  the command line is wrong (also: a --lib-dir that is no folder or that the runner\n"
    "     may not search, an empty path, an output that would overwrite the scheme, the\n"
    "     language file, a deliverable the run loads, the file stdout or stderr goes to or,\n"
    "     for --json, the --csv folder or one of its tables; a --json that is a folder, a\n"
    "     --csv that is no folder, a path through a file, a table's name held by something\n"
    "     that is no file, an output whose folder the runner may not write or that lies on a\n"
    "     read-only file system)\n"
    "  3  a block did something the host does not accept\n"
    "  4  a file the runner writes could not be written (--json, --csv, stdout, or the\n"
    "     stand-in's temporary folder; the message gives the reason); no output of the run\n"
    "     then takes its place, every earlier one stays as it was (a rename refused while they\n"
    "     take their places is told with which outputs are this run's); a closed stdout ends\n"
    "     the printing, not the run\n"
    "  5  a block stopped the calculation (out of memory, an internal error), or the runner\n"
    "     itself ran out of memory (the earlier outputs then stay as they were, or, when it says\n"
    "     its results were written whole, every output is this run's)\n"
    "  6  a block finished without a result (e.g. an invalid range, no value anywhere on its\n"
    "     grid) or never finished\n"
    "  7  the step limit came before the scheme came to rest: a block still had work to do,\n"
    "     or a connection's copies still changed a value at every step (the run names them)\n"
    "  129, 130, 131, 143  interrupted by SIGHUP, SIGINT, SIGQUIT, SIGTERM: the run stops after\n"
    "     the step under way and writes no results, or stops waiting for an input file; a signal\n"
    "     after the last step lets the results be written and the run end as it would have (a\n"
    "     second signal ends the runner at once: the temporary files beside the outputs are\n"
    "     removed, the stand-in's temporary folder is left behind)\n"
    "When more than one of 3 to 7 applies, the first of 3, 4, 5, 7, 6 is given.";

std::string kindText(const testhost::VarLayout& l) {
  auto scalar = [](char letter) -> std::string {
    switch (letter) {
      case 'S': return "signal (byte)";
      case 'C': return "connection point";
      case 'L': return "logical (byte)";
      case 'H': return "integer (16 bits)";
      case 'I': return "integer (32 bits)";
      case 'D': return "double";
      default: return std::string(1, letter);
    }
  };
  if (l.letter != 'M') return scalar(l.letter);
  return std::string("matrix of ") + (l.elemLetter == 'D' ? "doubles" : l.elemLetter == 'L' ? "logicals" : scalar(l.elemLetter));
}

std::string valueText(testhost::Block* b, const std::string& name, const testhost::VarLayout& l) {
  if (l.letter == 'C') return "-";
  if (l.letter != 'M') return showNumber(host().getVar(b, name));
  const testhost::MatrixValue m = host().getMatrix(b, name);
  if (!m.present) return "empty";
  return std::to_string(m.rows) + " x " + std::to_string(m.cols);
}

std::string padded(const std::string& s, size_t width) {
  return s.size() >= width ? s + "  " : s + std::string(width - s.size(), ' ');
}

// "w38-run 1.0.0 (native build, Release)": the version and the build as
// CMake made them.
std::string versionLine() {
#if defined(W38_VERSION) && defined(W38_BUILD_KIND) && defined(W38_BUILD_DETAIL)
  return "w38-run " W38_VERSION " (" W38_BUILD_KIND " build, " W38_BUILD_DETAIL ")";
#else
  return "w38-run (version unknown: built without the project's CMake)";
#endif
}

// Every --lib-dir is a folder the runner can look in (search);
// false with *error naming the first that is not.
bool checkLibDirs(const std::vector<std::string>& dirs, std::string* error) {
  for (const std::string& dir : dirs) {
    // An empty path names no folder, as for the other options' paths.
    if (dir.empty()) {
      *error = "--lib-dir: the path is empty (name a folder, or leave that --lib-dir out)";
      return false;
    }
    FileStatus st;
    const std::string named = "--lib-dir " + escaped(dir);
    const bool exists = statusOf(dir, &st);
    const int why = errno;
    if (exists && st.kind == FileKind::Folder) {
      // A folder that cannot be searched would hide its deliverables, and
      // the lookup would go on to a later folder. (The right to list it is
      // not needed: deliverables are looked up by name.)
      FileStatus inside;
      if (statusOf(joinedPath(dir, "."), &inside)) continue;
      *error = named + ": the folder cannot be searched for deliverables: " + std::strerror(errno) +
               " (give it the search right, x, or name another folder)";
      return false;
    }
    if (exists)
      *error = named + ": not a folder";
    else if (why == ENOENT)
      *error = named + ": no such folder";
    else
      *error = named + ": cannot be reached: " + std::strerror(why);
    return false;
  }
  return true;
}

// What an entry that is no regular file is, in a user's words.
std::string entryKind(FileKind kind) {
  switch (kind) {
    case FileKind::Folder: return "a folder";
    case FileKind::Pipe: return "a named pipe";
    case FileKind::Device: return "a device";
    case FileKind::Socket: return "a socket";
    default: return "no regular file";
  }
}

// Why an entry whose link the system could not follow cannot serve, by
// the system's errno. Windows follows links in every call, a loop too,
// and its C runtime has no text for ELOOP: the words are the runner's.
std::string unfollowed(int why) {
  if (why == ENOENT) return "is a symbolic link to nothing";
  if (why == ELOOP) return "is a symbolic link loop";
  return std::string("cannot be reached: ") + std::strerror(why);
}

// The message for an entry p that cannot serve as a deliverable, by what
// it is.
std::string refusedEntry(const std::string& p, const std::string& what) {
  return escaped(p) + ": " + what +
         ", not a library file; a deliverable comes from the first folder that holds its name, "
         "and no later folder is looked in (remove or rename it, or leave that folder out)";
}

// Why the entry p, which exists, cannot serve as a deliverable; "" when it
// is a regular file or a link to one.
std::string entryProblem(const std::string& p, const FileStatus& entry) {
  const bool link = entry.kind == FileKind::Link;
  FileStatus target;
  std::string what;
  if (!statusOf(p, &target)) {
    what = unfollowed(errno);
  } else if (target.kind != FileKind::Regular) {
    what = std::string("is ") + (link ? "a symbolic link to " : "") + entryKind(target.kind);
  }
  // A regular file is the loader's to open: one the user may not read is
  // refused there, named with the reason.
  if (what.empty()) return std::string();
  return refusedEntry(p, what);
}

}  // namespace

std::vector<std::string> deliverableDirs(const std::vector<std::string>& libDirs) {
  std::vector<std::string> dirs = libDirs;
  const std::string own = runnerFolder();
  if (!own.empty()) dirs.push_back(own);
  return dirs;
}

DeliverableFile findDeliverableFile(const std::string& name, const std::vector<std::string>& dirs) {
  DeliverableFile found;
  for (const std::string& dir : dirs) {
    const std::string p = joinedPath(dir, name + kLibrarySuffix);
    FileStatus entry;
    if (!linkStatusOf(p, &entry)) {
      const int why = errno;
      if (why == ENOENT) continue;
      // A loop is an entry of that name (Windows finds it here).
      found.problem = why == ELOOP ? refusedEntry(p, unfollowed(why))
                                   : escaped(p) + ": cannot be reached: " + std::strerror(why);
      return found;
    }
    // An entry of that name is this folder's answer, whatever it is.
    found.problem = entryProblem(p, entry);
    if (found.problem.empty()) found.path = absolutePath(p);
    return found;
  }
  return found;
}

std::string findDeliverable(const std::string& name, const std::vector<std::string>& dirs) {
  return findDeliverableFile(name, dirs).path;
}

std::string refusalReason(int32_t answer, const std::string& model) {
  // The blocks' framework answers 2 to a list other than the one its
  // block was built with: the file holds another model, or another
  // version of this one.
  if (answer == 2)
    return "its library was built for another list (its check answered 2): the file is not the " + model +
           " this runner knows";
  return "its check answered " + std::to_string(answer);
}

std::string shippedLanguageFile() {
  FileStatus st;
  const std::string own = joinedPath(joinedPath(runnerFolder(), "languages"), "English.lang");
  if (statusOf(own, &st) && st.kind == FileKind::Regular) return own;
#ifdef W38_RUNNER_LANGUAGE_DIR
  // A runner used from its build tree without the copy next to it.
  const std::string source = W38_RUNNER_LANGUAGE_DIR "/English.lang";
  if (statusOf(source, &st) && st.kind == FileKind::Regular) return source;
#endif
  return std::string();
}

bool readLanguage(const std::string& file, std::string* text, std::string* error) {
  if (!readInputFile(file, "language file", kMaxLanguageBytes, text, error)) return false;
  // A text handed on to the blocks as C strings would end at a NUL byte,
  // and the lines after it would be lost without a word.
  const size_t nul = text->find('\0');
  if (nul != std::string::npos) {
    *error = escaped(file) + ": " + textPosition(*text, nul) +
             ": a NUL byte, which no language file holds (is the file UTF-16, or no text?)";
    return false;
  }
  // Editors may begin a UTF-8 file with a byte-order mark: no part of its
  // first line, here as in the scheme file (the JSON reader skips one).
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  if (text->compare(0, 3, kByteOrderMark) == 0) text->erase(0, 3);
  const std::string bad = testhost::languageTextError(*text);
  if (bad.empty()) return true;
  *error = escaped(file) + ": " + bad;
  return false;
}

bool useLanguage(const std::string& file, const std::string& text, std::string* error) {
  if (file.empty()) {
    testhost::setUICurrentMod("Language", "");
    return true;
  }
  // The host names a language by its folder; the file's own name serves.
  std::string name;
  for (char ch : stemOf(file))
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  if (name.empty()) name = "Runner";
  std::string why;
  if (!testhost::writeLanguageFile(name, text, &why)) {
    *error = "the language file cannot be put where the blocks read it: " + escaped(why);
    return false;
  }
  testhost::setUICurrentMod("Language", name);
  return true;
}

bool stdoutWritten(std::ostream& out, std::ostream& err) {
  if (out.flush()) return true;
  err << "stdout could not be written: what the runner printed there is incomplete\n";
  return false;
}

namespace {

// The function the block computes, in its own words: the title of its main
// function and the whole text, line by line, as the block sent it.
void listFunction(const std::string& model, const std::string& cp1251Text, std::ostream& out) {
  const std::string text = testhost::cp1251ToUtf8(cp1251Text);
  const std::string title = functionTitle(text);
  out << model << ": the function it computes, " << (title.empty() ? "untitled" : quotedName(title))
      << " (the title the block gives it; its text as the block holds it and sends it over FuncOut):\n  "
      << escapedLines(text, "\n  ") << '\n';
}

// The listing of a block of the model that was built.
void listModel(const std::string& model, const testhost::BlockTypeInfo* type, testhost::Block* b,
               std::ostream& out) {
  std::vector<testhost::VarLayout> layout;
  testhost::parseSignature(type->signature, &layout, nullptr);
  out << model << ": variables (name, kind, role, value of a new block, meaning)\n";
  for (size_t i = 0; i < layout.size() && i < type->varNames.size(); ++i) {
    const std::string& name = type->varNames[i];
    const VarRole role = varRole(model, name);
    if (role.role == "unused") continue;
    out << "  " << padded(name, 20) << padded(kindText(layout[i]), 20) << padded(role.role, 18)
        << padded(valueText(b, name, layout[i]), 10) << role.meaning << '\n';
  }
  out << "settings (name, kind, default, meaning):\n";
  for (const testhost::SetupValue& s : testhost::setupParameters(b)) {
    std::string value;
    if (s.kind == testhost::SetupValue::Int)
      value = std::to_string(s.intValue);
    else if (s.kind == testhost::SetupValue::Double)
      value = showNumber(s.doubleValue);
    else
      value = "\"" + testhost::cp1251ToUtf8(s.text) + "\"";
    const char* kind = s.kind == testhost::SetupValue::Int      ? "integer"
                       : s.kind == testhost::SetupValue::Double ? "number"
                                                                 : "text";
    out << "  " << padded(s.name, 26) << padded(kind, 10) << padded(value, 10)
        << settingMeaning(model, s.name) << '\n';
  }
  out << "parameters taken by transfer (\"parameters\": {name: {kind: value}}):\n";
  for (const TransferParam& p : transferParams(model)) {
    std::string kinds;
    for (int k : p.kinds) kinds += (kinds.empty() ? "" : ", ") + paramKindWord(k);
    out << "  " << padded(p.name, 10) << kinds << (p.matrix ? " (a matrix: inputs only)" : "") << '\n';
  }
  out << "what a value of each kind does:\n";
  for (int k = 0; !paramKindWord(k).empty(); ++k) {
    bool used = false;
    for (const TransferParam& p : transferParams(model))
      for (int pk : p.kinds) used = used || pk == k;
    if (used) out << "  " << padded(paramKindWord(k), 10) << paramKindMeaning(model, k) << '\n';
  }
}

// A block that stopped the calculation as it was made (its out-of-memory
// stop among the reasons): false, its messages told as a run tells them.
bool notStopped(const std::string& path, std::ostream& err) {
  if (!host().stopRequested()) return true;
  err << escaped(path) << ": the block stopped the calculation as it was made; nothing is listed\n";
  for (const testhost::Event& e : host().events()) {
    if (e.what != "zelMessageBox" && e.what != "zelBlockMessageBox") continue;
    err << "message from the block";
    if (e.hasText2 && !e.text2.empty()) err << " (" << escaped(testhost::cp1251ToUtf8(e.text2)) << ")";
    err << ":\n  " << escapedLines(testhost::cp1251ToUtf8(e.text), "\n  ") << '\n';
  }
  return false;
}

}  // namespace

int describeModel(const std::string& model, const RunOptions& options, std::ostream& out,
                  std::ostream& err) {
  const testhost::BlockTypeInfo* type = testhost::builtinBlockType(model);
  if (!type) {
    std::string known;
    for (const testhost::BlockTypeInfo& t : testhost::builtinBlockTypes())
      known += (known.empty() ? "" : ", ") + t.name;
    err << "no deliverable " << quotedName(model) << " (known: " << known << ")\n";
    return kExitSchemeError;
  }
  const std::vector<std::string> dirs = deliverableDirs(options.libDirs);
  const DeliverableFile file = findDeliverableFile(model, dirs);
  const std::string& path = file.path;
  std::string error;
  if (!file.problem.empty()) {
    err << file.problem << '\n';
    return kExitSchemeError;
  }
  if (path.empty()) {
    err << model << kLibrarySuffix << " not found (--lib-dir adds a folder)\n";
    return kExitSchemeError;
  }
  if (!useLanguage(options.languageFile, options.languageText, &error)) {
    err << error << '\n';
    return kExitOutputError;
  }
  // What the block shows or stops with is told, and what the stand-in could
  // not do for memory makes the listing no listing: it is printed only
  // once all is known.
  const uint64_t shortfalls = host().memoryShortfalls();
  host().recordEvents();
  // The probe's receiver is a block of the simulation: it outlives it.
  FunctionProbe probe;
  testhost::Simulation sim;
  testhost::Library* lib = sim.load(path);
  if (!lib) {
    err << "cannot load " << model << " from " << escaped(path) << ": ";
    if (host().lastLoadOutOfMemory()) {
      err << "out of memory (" << escaped(host().lastLoadError()) << ")\n";
      // A shortfall of the stand-in's is said by runnerMain: the line once.
      if (host().memoryShortfalls() == shortfalls) err << kOutOfMemoryLine;
      return kExitStopped;
    }
    err << escaped(host().lastLoadError()) << '\n';
    return kExitSchemeError;
  }
  testhost::Block* b = sim.add(lib, *type, "block");
  // Added after the block, so that the block's check is the first.
  const bool probed = b && probe.attach(sim, b);
  const bool built = b && sim.build();
  if (host().memoryShortfalls() != shortfalls) return kExitStopped;  // runnerMain says so
  if (!built) {
    err << escaped(path) << ": ";
    if (!b) {
      err << "the host could not create a block of it\n";
    } else if (host().blockRefused(b)) {
      err << "its library could not make a block (out of memory)\n" << kOutOfMemoryLine;
      return kExitStopped;
    } else {
      err << "the block refused its variable list: "
          << refusalReason(sim.checkResults().empty() ? -1 : sim.checkResults()[0], model) << '\n';
    }
    return kExitSchemeError;
  }
  std::string function;
  const bool sent = probed && probe.take(&function);
  if (host().memoryShortfalls() != shortfalls) return kExitStopped;
  if (!sent) {
    // Every deliverable sends its function when asked; its library drops
    // the sending without a word when it finds no memory for it (the C
    // allocator sweep meets it), and a listing without the function would
    // pass for whole.
    if (!notStopped(path, err)) return kExitStopped;
    err << escaped(path) << ": the block could not send its function (out of memory)\n" << kOutOfMemoryLine;
    return kExitStopped;
  }
  // A string stream without memory to grow would end the listing short
  // without a word: the lack of memory is thrown instead (runnerMain).
  std::ostringstream listing;
  listing.exceptions(std::ios::badbit);
  listFunction(model, function, listing);
  listModel(model, type, b, listing);
  if (!notStopped(path, err)) return kExitStopped;
  sim.end();
  host().clearEvents();
  if (host().memoryShortfalls() != shortfalls) return kExitStopped;
  out << listing.str();
  return kExitOk;
}

namespace {

// An input file that could not be read: the user's, or the signal that
// ended the wait for it.
int inputFailed(const std::string& error, std::ostream& err) {
  err << error << '\n';
  return interruption() ? kExitInterrupted + interruption() : kExitSchemeError;
}

// An option given an empty path names nothing, though its user meant it to;
// false with *error naming the option.
bool givenPath(const CLI::Option* option, const std::string& path, const char* what,
               std::string* error) {
  if (option->count() == 0 || !path.empty()) return true;
  *error = option->get_name() + ": the path is empty (name " + what + ", or leave " +
           option->get_name() + " out)";
  return false;
}

// The stand-in's temporary folder, where the blocks' files go, made before
// anything needs it; false with a message on err when it cannot be.
bool standInFolder(std::ostream& err) {
  std::string why;
  if (testhost::makeTestTree(&why)) return true;
  err << "the stand-in's temporary folder cannot be made: " << escaped(why)
      << " (TMPDIR names where it goes)\n";
  return false;
}

// --describe lists a deliverable and runs nothing: a scheme or an output
// given with it would be left unused without a word. "" when none is.
std::string unusedWithDescribe(const CLI::Option* scheme, const std::string& schemePath,
                               const CLI::Option* json, const CLI::Option* csv) {
  std::vector<std::string> unused;
  if (scheme->count() > 0)
    unused.push_back("the scheme file " + (schemePath.empty() ? std::string("\"\"") : escaped(schemePath)));
  if (json->count() > 0) unused.push_back("--json");
  if (csv->count() > 0) unused.push_back("--csv");
  if (unused.empty()) return std::string();
  std::string names;
  for (size_t i = 0; i < unused.size(); ++i)
    names += (i == 0 ? "" : i + 1 == unused.size() ? " and " : ", ") + unused[i];
  return "--describe lists a deliverable; " + names +
         (unused.size() == 1 ? " is not used with it (leave it out)" : " are not used with it (leave them out)");
}

// An option given more than once: CLI11 would say "At Most 1 required
// but received 2"; the runner names the option. "" when none is.
std::string repeatedOption(const std::vector<const CLI::Option*>& single) {
  for (const CLI::Option* option : single) {
    if (option->count() < 2) continue;
    return option->get_name() + " is given " + std::to_string(option->count()) +
           " times; it takes one value (give it once)";
  }
  return std::string();
}

int commandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Runs a scheme of W38 blocks in the stand-in host and prints their results."};
  app.footer(kExitCodes);
  // The options are --name and -n on every system: a path that begins with
  // a slash ("/data/s.json", a root of the current drive on Windows) is an
  // argument, never an option of Windows style, as CLI11 takes it there.
  app.allow_windows_style_options(false);
  // The argument CLI11 names is the user's text: escaped, as in every message.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return escaped(e.what()) + "\nRun with --help for more information.\n";
  });
  app.set_version_flag("--version", versionLine(), "print the runner's version and build, then end");
  std::string schemePath, describe, language;
  RunOptions options;
  CLI::Option* schemeOption = app.add_option("scheme", schemePath, "scheme file (JSON)");
  app.add_option("--lib-dir", options.libDirs,
                 std::string("folder holding the deliverables (<name>") + kLibrarySuffix +
                     "); may be repeated; the runner's own folder is searched last; the first folder with an "
                     "entry of that name supplies it (an entry that is no readable file is an error, not passed "
                     "over)");
  CLI::Option* json = app.add_option(
      "--json", options.jsonPath,
      "write every variable of every block, the messages and the exit code to FILE: written "
      "whole beside it, then put in its place after the --csv tables (a failed write of it or of "
      "a table leaves every earlier output); a "
      "symbolic link is written through; its folders are made; a device or a named pipe is "
      "written directly (a pipe with no reader is a write error)");
  CLI::Option* csv = app.add_option(
      "--csv", options.csvDir,
      "write every matrix as DIR/<block>.<variable>.csv: all written whole, and --json too, "
      "before any replaces an earlier one (a failed write leaves every earlier output). The "
      "tables of the scheme's blocks that this run does not write (a matrix left without rows) "
      "are removed; every other file in the folder stays, and a warning names the .csv files "
      "there that this run did not write. The folder is made; a table's name held by a folder, "
      "a pipe or a link to nothing is refused before the run");
  CLI::Option* languageOption =
      app.add_option("--language", language,
                     "language file of the blocks' texts, or 'none' for their built-in Russian "
                     "(default: the English file shipped with the runner)");
  CLI::Option* describeOption = app.add_option(
      "--describe", describe,
      "list the function, variables, settings and transfer parameters of a deliverable (MODEL); takes "
      "--lib-dir and --language, no scheme and no output");
  // A value given twice is refused below, in the runner's words.
  for (CLI::Option* single : {json, csv, languageOption, describeOption})
    single->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  }
  std::string error = repeatedOption({json, csv, languageOption, describeOption});
  if (!error.empty()) {
    err << error << '\n';
    return kExitUsage;
  }
  error = describeOption->count() > 0 ? unusedWithDescribe(schemeOption, schemePath, json, csv)
                                      : std::string();
  if (!error.empty()) {
    err << error << '\n';
    return kExitUsage;
  }
  if (!givenPath(json, options.jsonPath, "a file", &error) ||
      !givenPath(csv, options.csvDir, "a folder", &error) ||
      !givenPath(languageOption, language, "a language file, or 'none'", &error)) {
    err << error << '\n';
    return kExitUsage;
  }
  if (language == "none")
    options.languageFile.clear();
  else
    options.languageFile = language.empty() ? shippedLanguageFile() : language;
  if (!checkLibDirs(options.libDirs, &error)) {
    err << error << '\n';
    return kExitUsage;
  }
  // A malformed language file is the user's, named as such, before any run;
  // the text read here is the one the blocks get.
  if (!options.languageFile.empty() &&
      !readLanguage(options.languageFile, &options.languageText, &error))
    return inputFailed(error, err);
  if (describeOption->count() > 0) {
    if (!standInFolder(err)) return kExitOutputError;
    restartInterruptedCalls();
    return describeModel(describe, options, out, err);
  }
  if (schemePath.empty()) {
    err << "a scheme file is needed (or --describe MODEL); --help tells more\n";
    return kExitUsage;
  }
  options.progressBar = stderrIsTerminal();
  SchemeSpec scheme;
  if (!readSchemeFile(schemePath, &scheme, &error)) return inputFailed(error, err);
  if (!planOutputs(scheme, &options, &error)) {
    err << error << '\n';
    return kExitUsage;
  }
  if (!standInFolder(err)) return kExitOutputError;
  restartInterruptedCalls();
  return runScheme(scheme, options, out, err);
}

}  // namespace

// A signal is acted on between steps (the run then ends with 128 + the
// signal and writes no results) and while an input file is awaited; one
// that comes once the steps are over lets the results be written and
// reported as they are. A run checks its stdout itself (the exit code goes
// into --json); what else prints there (--describe, --help) is checked here.
// Nothing the runner calls is meant to throw; what still does (the runner
// out of memory) ends the run here, so that it returns as usual and its
// temporary folder is removed.
const char kOutOfMemoryLine[] = "the runner ran out of memory; nothing more was written\n";
const char kOutOfMemoryAfterResults[] = "the runner ran out of memory after its results were written whole";

namespace {

// The runner out of memory, said with what it leaves: the earlier outputs,
// or this run's in their places (ResultFiles::place). Nothing here
// allocates.
void outOfMemory(std::ostream& err) {
  const PlacedOutputs& outputs = placedOutputs();
  if (outputs.mixed) {
    err << "the runner ran out of memory while its results took their places: the --csv folder holds "
           "tables of this run and of an earlier one\n";
    return;
  }
  if (!outputs.placed) {
    err << kOutOfMemoryLine;
    return;
  }
  err << (outputs.allWritten ? kOutOfMemoryAfterResults
                             : "the runner ran out of memory after the results it could write were written whole");
  // The document was written with the code the run had then.
  if (outputs.jsonExitCode >= 0 && outputs.jsonExitCode != kExitStopped)
    err << "; the --json file gives exit code " << outputs.jsonExitCode << ", the run's before memory ran out";
  err << '\n';
}

}  // namespace

int runnerMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  resetPlacedOutputs();
  // The stand-in cannot throw out of a block's call: it counts what it
  // could not do for memory, and the run is then no result.
  const uint64_t shortfalls = host().memoryShortfalls();
  int code;
  try {
    code = commandLine(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    outOfMemory(err);
    return kExitStopped;
  } catch (const std::exception& e) {
    err << "the runner stopped on an internal error: " << escaped(e.what()) << "; nothing more was written\n";
    return kExitStopped;
  }
  if (host().memoryShortfalls() != shortfalls) {
    outOfMemory(err);
    return kExitStopped;
  }
  return code == kExitOk && !stdoutWritten(out, err) ? kExitOutputError : code;
}

}  // namespace w38run
