// The JSON writer lays a document out as nlohmann's dump with an indent of
// two does, an array begun as a line on one line; escapes every text as
// that dump does with invalid UTF-8 replaced (also in a file a run writes);
// and writes every double so that it reads back as the same double and as
// a double, the CSV form as the same double; what is no finite number is
// inf, -inf or nan in a table and that text in the document.
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/tools/runner_fixture.h"
#include "tools/json_writer.h"
#include "tools/message_text.h"
#include "tools/models.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ordered = nlohmann::ordered_json;

// What write makes of a JsonWriter, as the file holds it.
template <typename Write>
std::string Written(Write write) {
  const std::string path = testhost::testRoot() + "/writer.json";
  w38run::StagedFile file;
  std::string error, text;
  EXPECT_TRUE(file.open(path, path, &error)) << error;
  w38run::JsonWriter json(file);
  write(json);
  EXPECT_TRUE(file.finish(&error) && file.place(&error)) << error;
  EXPECT_TRUE(testhost::readFile(path, &text));
  return text;
}

TEST(JsonWriterTest, TheLayoutIsTheLibrarysDumpWithLineArraysOnOneLine) {
  const std::string text = Written([](w38run::JsonWriter& j) {
    j.beginObject();
    j.key("a");
    j.integer(-3);
    j.key("empty object");
    j.beginObject();
    j.endObject();
    j.key("empty array");
    j.beginArray();
    j.endArray();
    j.key("nested");
    j.beginArray();
    j.beginObject();
    j.key("n");
    j.null();
    j.endObject();
    j.text("t");
    j.number(2.5);
    j.endArray();
    j.endObject();
  });
  ordered doc = ordered::object();
  doc["a"] = -3;
  doc["empty object"] = ordered::object();
  doc["empty array"] = ordered::array();
  doc["nested"] = ordered::array({ordered::object({{"n", nullptr}}), "t", 2.5});
  EXPECT_EQ(text, doc.dump(2));

  const std::string rows = Written([](w38run::JsonWriter& j) {
    j.beginObject();
    j.key("values");
    j.beginArray();
    j.beginLine();
    j.number(1);
    j.null();
    j.text("nan");
    j.endArray();
    j.beginLine();
    j.endArray();
    j.endArray();
    j.endObject();
  });
  EXPECT_EQ(rows, "{\n  \"values\": [\n    [1.0, null, \"nan\"],\n    []\n  ]\n}");
}

TEST(JsonWriterTest, TextsAreEscapedAsTheLibraryEscapesThem) {
  const char controls[] = "nul \0 one \x01 unit \x1f del \x7f";
  const std::string texts[] = {
      "plain",
      "",
      "a \" quote",
      "a \\ backslash",
      "tab\t line\n return\r back\b feed\f",
      std::string(controls, sizeof controls - 1),
      "\xff a lone byte",
      "\xe2\x82 cut short",
      "cut at the end \xe2\x82",
      "\xc0\xaf overlong",
      "\xed\xa0\x80 surrogate",
      "\xf4\x90\x80\x80 beyond U+10FFFF",
      "\xd0\xba\xd0\xb8\xd1\x80 \xe2\x82\xac \xf0\x9f\x98\x80",
      "\xc2\x9b C1",
  };
  for (const std::string& t : texts)
    EXPECT_EQ(Written([&](w38run::JsonWriter& j) { j.text(t); }),
              ordered(t).dump(-1, ' ', false, ordered::error_handler_t::replace))
        << w38run::escaped(t);
}

TEST(JsonWriterTest, EveryDoubleReadsBackAsTheSameDoubleAndAsADouble) {
  const double numbers[] = {0.0,  -0.0,  1.0,   4.0,    -7.0,    0.1,     1.0 / 3,  2.9999999999999999e-07,
                            2e-4, 1e15,  1e16,  1e21,   1e300,   -1e-300, 5e-324,   DBL_MAX,
                            DBL_MIN, 123456789012345680000.0, 9007199254740993.0, -2.220446049250313e-16};
  const std::string text = Written([&](w38run::JsonWriter& j) {
    j.beginLine();
    for (double v : numbers) j.number(v);
    j.endArray();
  });
  const ordered read = ordered::parse(text);
  ASSERT_EQ(read.size(), sizeof numbers / sizeof numbers[0]) << text;
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_TRUE(read[i].is_number_float()) << read[i] << " in " << text;
    const double back = read[i].get<double>();
    EXPECT_EQ(std::memcmp(&back, &numbers[i], sizeof back), 0) << read[i] << " in " << text;

    char csv[40];
    *w38run::shortestNumber(csv, numbers[i]) = '\0';
    const double field = std::strtod(csv, nullptr);
    EXPECT_EQ(std::memcmp(&field, &numbers[i], sizeof field), 0) << csv;
  }
  char csv[40];
  *w38run::shortestNumber(csv, 2.9999999999999999e-07) = '\0';
  EXPECT_STREQ(csv, "3e-07");
}

// A path is the user's text: what is no UTF-8 is replaced, control
// characters escaped, in the document a run writes.
TEST_F(RunnerTest, AJsonTextThatIsNoPlainUtf8IsEscapedAndReplaced) {
  const std::string scheme = Write("s\x01\t\"\xff\xe2\x82.json", R"({"deliverables": ["simplecalc4-model"],
      "blocks": [{"name": "agent", "model": "simplecalc4-model", "inputs": {"y": 1.2, "gamma": 1, "r": 2}}]})");
  ASSERT_EQ(Main({scheme, "--json", Folder() + "/out.json"}), w38run::kExitOk) << err;
  std::string text;
  ASSERT_TRUE(testhost::readFile(Folder() + "/out.json", &text));
  EXPECT_THAT(text, HasSubstr("\n  \"scheme\": \"" + Folder() + "/s\\u0001\\t\\\"\xef\xbf\xbd\xef\xbf\xbd.json\",\n"));
}

// A target function over r = 0 is -inf for y > 0, over r = -0 inf: the
// cells say so exactly, in the tables and as the document's texts.
TEST_F(RunnerTest, ValuesThatAreNoFiniteNumbersAreWrittenAsInfAndMinusInf) {
  const auto scheme = [&](const std::string& r) {
    return Write("r" + r + ".json", R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
        "model": "argmax4-model", "inputs": {"y_min": 0.5, "y_max": 1, "y_step": 0.5,
        "gamma_min": 0, "gamma_max": 1, "gamma_step": 1, "r": )" + r + "}}]}");
  };
  const struct {
    std::string scheme, sign;
  } cases[] = {{scheme("0"), "-"}, {scheme("-0.0"), ""}};
  for (const auto& c : cases) {
    const std::string tables = Folder() + "/tables", jsonPath = Folder() + "/out.json", inf = c.sign + "inf";
    EXPECT_EQ(Main({c.scheme, "--csv", tables, "--json", jsonPath}), w38run::kExitOk) << err;
    std::string text;
    ASSERT_TRUE(testhost::readFile(tables + "/agent.MaxValueTable.csv", &text)) << c.scheme;
    EXPECT_EQ(text, "gamma,value\n0," + inf + "\n1," + inf + "\n") << c.scheme;
    ASSERT_TRUE(testhost::readFile(tables + "/agent.MaximaValue.csv", &text)) << c.scheme;
    EXPECT_EQ(text, "column 0,column 1,column 2,column 3\n" + inf + "," + inf + "," + inf + "," + inf + "\n")
        << c.scheme;
    ASSERT_TRUE(testhost::readFile(jsonPath, &text));
    EXPECT_EQ(VarsOf(json::parse(text), "agent")["MaxValueTable"]["values"], json::parse("[[0.0, \"" + inf +
                                                                                          "\"], [1.0, \"" + inf + "\"]]"))
        << c.scheme;
  }
}

// A table of many columns (a row of maxima has one per maximum) is headed
// by the runner's labels of its columns as any other.
TEST_F(RunnerTest, AWideTableIsHeadedByTheLabelsOfItsColumns) {
  std::string row, values;
  for (int c = 0; c < 40; ++c) {
    row += std::string(c ? ", " : "") + std::to_string(c % 3);
    values += std::string(c ? "," : "") + std::to_string(c % 3);
  }
  const std::string scheme = Write("wide.json", R"({"deliverables": ["argmax5-model"], "blocks": [
      {"name": "p", "model": "argmax5-model", "inputs": {"FuncInputsReady": [[)" + row + "]]}}]}");
  Main({scheme, "--csv", Folder() + "/tables"});
  std::string header;
  for (const std::string& label : w38run::columnLabels("argmax5-model", "FuncInputsReady", 40))
    header += (header.empty() ? "" : ",") + label;
  std::string text;
  ASSERT_TRUE(testhost::readFile(Folder() + "/tables/p.FuncInputsReady.csv", &text)) << err;
  EXPECT_EQ(text, header + "\n" + values + "\n");
}

}  // namespace
}  // namespace runner_test
