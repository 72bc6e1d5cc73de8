// The runner's command line, --describe and the shipped language file
// (tools/runner.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include <CLI/CLI.hpp>

#include "testhost/simulation.h"
#include "testhost/paths.h"
#include "tools/models.h"
#include "tools/report.h"
#include "tools/runner.h"
#include "tools/runner_internal.h"

namespace w38run {

namespace {

using testhost::host;

const char kExitCodes[] =
    "Exit codes:\n"
    "  0  every block finished with a result\n"
    "  1  the scheme file, a deliverable, a setting or the language file is wrong\n"
    "  2  the command line is wrong (also: a --lib-dir that is no folder, an output that\n"
    "     would overwrite the scheme or the language file)\n"
    "  3  a block did something the host does not accept\n"
    "  4  --json or --csv could not be written\n"
    "  5  a block stopped the calculation (out of memory, an internal error)\n"
    "  6  a block finished without a result (e.g. an invalid range, no value anywhere on its\n"
    "     grid) or never finished\n"
    "  7  the step limit came while blocks still had work to do\n"
    "  130, 143  interrupted by SIGINT, SIGTERM: the run stops after the step under way and\n"
    "     writes no results (a second signal ends it at once)\n"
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

// The same file: one file by identity when both exist, else one normalised
// path (a file still to be made).
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  return !ea && !eb && pa == pb;
}

// Every --lib-dir is a folder; false with *error naming the first that is not.
bool checkLibDirs(const std::vector<std::string>& dirs, std::string* error) {
  for (const std::string& dir : dirs) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dir, ec);
    if (std::filesystem::is_directory(st)) continue;
    *error = "--lib-dir " + dir + (std::filesystem::exists(st) ? ": not a folder" : ": no such folder");
    return false;
  }
  return true;
}

// No output may take the place of the scheme or the language file: false
// with *error naming the option and the file it would overwrite.
bool checkOutputs(const SchemeSpec& scheme, const RunOptions& options, std::string* error) {
  struct Input {
    const char* what;
    std::string path;
  };
  std::vector<Input> inputs = {{"the scheme file", scheme.file}};
  if (!options.languageFile.empty()) inputs.push_back({"the language file", options.languageFile});
  // Every table --csv may write: its name and its path.
  std::vector<std::pair<std::string, std::string>> csvFiles;
  if (!options.csvDir.empty())
    for (const BlockSpec& b : scheme.blocks)
      for (const std::string& name : csvFileNames(b.name, b.model))
        csvFiles.push_back({name, (std::filesystem::path(options.csvDir) / name).string()});
  for (const Input& in : inputs) {
    const std::string overwrites = std::string("would overwrite ") + in.what + " " + in.path;
    if (!options.jsonPath.empty() && sameFile(options.jsonPath, in.path)) {
      *error = "--json " + options.jsonPath + ": " + overwrites;
      return false;
    }
    if (!options.csvDir.empty() && sameFile(options.csvDir, in.path)) {
      *error = "--csv " + options.csvDir + ": the folder is " + in.what;
      return false;
    }
    for (const auto& f : csvFiles) {
      if (!sameFile(f.second, in.path)) continue;
      *error = "--csv " + options.csvDir + ": its table " + f.first + " " + overwrites;
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> deliverableDirs(const std::vector<std::string>& libDirs) {
  std::vector<std::string> dirs = libDirs;
  const std::string own = runnerFolder();
  if (!own.empty()) dirs.push_back(own);
  return dirs;
}

std::string findDeliverable(const std::string& name, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::path(dir) / (name + ".so");
    if (std::filesystem::is_regular_file(p, ec))
      return std::filesystem::absolute(p, ec).lexically_normal().string();
  }
  return std::string();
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

std::string runnerFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::string shippedLanguageFile() {
  std::error_code ec;
  const std::string own = runnerFolder() + "/languages/English.lang";
  if (std::filesystem::is_regular_file(own, ec)) return own;
#ifdef W38_RUNNER_LANGUAGE_DIR
  // A runner used from its build tree without the copy next to it.
  const std::string source = W38_RUNNER_LANGUAGE_DIR "/English.lang";
  if (std::filesystem::is_regular_file(source, ec)) return source;
#endif
  return std::string();
}

bool readLanguage(const std::string& file, std::string* text, std::string* error) {
  if (!testhost::readFile(file, text)) {
    *error = file + ": the language file cannot be read";
    return false;
  }
  const std::string bad = testhost::languageTextError(*text);
  if (bad.empty()) return true;
  *error = file + ": " + bad;
  return false;
}

bool useLanguage(const std::string& file, std::string* error) {
  if (file.empty()) {
    testhost::setUICurrentMod("Language", "");
    return true;
  }
  std::string text;
  if (!readLanguage(file, &text, error)) return false;
  // The host names a language by its folder; the file's own name serves.
  std::string name;
  for (char ch : std::filesystem::path(file).stem().string())
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  if (name.empty()) name = "Runner";
  if (!testhost::writeLanguageFile(name, text)) {
    *error = file + ": the language file cannot be put where the blocks read it";
    return false;
  }
  testhost::setUICurrentMod("Language", name);
  return true;
}

int describeModel(const std::string& model, const RunOptions& options, std::ostream& out,
                  std::ostream& err) {
  const testhost::BlockTypeInfo* type = testhost::builtinBlockType(model);
  if (!type) {
    std::string known;
    for (const testhost::BlockTypeInfo& t : testhost::builtinBlockTypes())
      known += (known.empty() ? "" : ", ") + t.name;
    err << "no deliverable '" << model << "' (known: " << known << ")\n";
    return kExitSchemeError;
  }
  const std::vector<std::string> dirs = deliverableDirs(options.libDirs);
  const std::string path = findDeliverable(model, dirs);
  std::string error;
  if (path.empty()) {
    err << model << ".so not found (--lib-dir adds a folder)\n";
    return kExitSchemeError;
  }
  if (!useLanguage(options.languageFile, &error)) {
    err << error << '\n';
    return kExitSchemeError;
  }
  testhost::Simulation sim;
  testhost::Library* lib = sim.load(path);
  if (!lib) {
    err << "cannot load " << path << ": " << host().lastLoadError() << '\n';
    return kExitSchemeError;
  }
  testhost::Block* b = sim.add(lib, *type, "block");
  const bool built = b && sim.build();
  if (!built) {
    err << path << ": ";
    if (!b)
      err << "the host could not create a block of it\n";
    else if (host().blockRefused(b))
      err << "its library could not make a block (out of memory)\n";
    else
      err << "the block refused its variable list: "
          << refusalReason(sim.checkResults().empty() ? -1 : sim.checkResults()[0], model) << '\n';
    return kExitSchemeError;
  }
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
  sim.end();
  host().clearEvents();
  return kExitOk;
}

namespace {

int commandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Runs a scheme of W38 blocks in the stand-in host and prints their results."};
  app.footer(kExitCodes);
  std::string schemePath, describe, language;
  RunOptions options;
  app.add_option("scheme", schemePath, "scheme file (JSON)");
  app.add_option("--lib-dir", options.libDirs,
                 "folder holding the deliverables (<name>.so); may be repeated; the runner's own "
                 "folder is searched last");
  app.add_option("--json", options.jsonPath,
                 "write every variable of every block, the messages and the exit code to FILE");
  app.add_option("--csv", options.csvDir, "write every matrix as DIR/<block>.<variable>.csv");
  app.add_option("--language", language,
                 "language file of the blocks' texts, or 'none' for their built-in Russian "
                 "(default: the English file shipped with the runner)");
  app.add_option("--describe", describe,
                 "list the variables, settings and transfer parameters of a deliverable (MODEL)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  }
  if (language == "none")
    options.languageFile.clear();
  else
    options.languageFile = language.empty() ? shippedLanguageFile() : language;
  std::string error, text;
  if (!checkLibDirs(options.libDirs, &error)) {
    err << error << '\n';
    return kExitUsage;
  }
  // A malformed language file is the user's, named as such, before any run.
  if (!options.languageFile.empty() && !readLanguage(options.languageFile, &text, &error)) {
    err << error << '\n';
    return kExitSchemeError;
  }
  if (!describe.empty()) return describeModel(describe, options, out, err);
  if (schemePath.empty()) {
    err << "a scheme file is needed (or --describe MODEL); --help tells more\n";
    return kExitUsage;
  }
  options.progressBar = isatty(2) != 0;
  SchemeSpec scheme;
  if (!readSchemeFile(schemePath, &scheme, &error)) {
    err << error << '\n';
    return kExitSchemeError;
  }
  if (!checkOutputs(scheme, options, &error)) {
    err << error << '\n';
    return kExitUsage;
  }
  return runScheme(scheme, options, out, err);
}

}  // namespace

// A signal is acted on between steps (the run then ends with 128 + the
// signal and writes no results); one that comes once the steps are over
// lets the results be written and reported as they are.
int runnerMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  return commandLine(argc, argv, out, err);
}

}  // namespace w38run
