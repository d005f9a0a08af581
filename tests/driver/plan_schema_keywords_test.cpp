// The keywords that the program gives, against the enumerations of the plan's schema (a
// Linux-side test: it reads the schema from the source tree).
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "driver/plan_json.h"
#include "platform/error_numbers.h"
#include "platform/run_time_error.h"
#include "records/earlier_work.h"

namespace quelbra {
namespace {

std::set<std::string> SchemaValues(const nlohmann::json& schema, const char* definition, const char* key) {
  std::set<std::string> values;
  for (const auto& value : schema.at("$defs").at(definition).at("properties").at(key).at("enum")) {
    if (value.is_string()) values.insert(value.get<std::string>());
  }
  return values;
}

// A cause or a rule's reason that the program gains is one that a reader finds in the schema.
TEST(JsonSchema, ListsEveryCauseAndReasonThatTheProgramGives) {
  std::ifstream file(PLAN_SCHEMA);
  const nlohmann::json schema = nlohmann::json::parse(file);

  std::set<std::string> causes;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(ErrorCause::ReleaseContradicted); ++i)
    causes.insert(std::string(CauseKeyword(static_cast<ErrorCause>(i))));
  std::set<std::string> reasons;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(UpgradeReason::Convert); ++i) {
    reasons.insert(std::string(ReasonKeywordOf(static_cast<UpgradeReason>(i))));
    EXPECT_EQ(RowOf(static_cast<UpgradeReason>(i)), i + 1);
  }

  EXPECT_EQ(SchemaValues(schema, "stop", "cause"), causes);
  EXPECT_EQ(SchemaValues(schema, "verdict", "reason"), reasons);
  EXPECT_EQ(schema.at("$defs").at("verdict").at("properties").at("row").at("maximum"), reasons.size());
  for (const std::string& keep : SchemaValues(schema, "operation", "reason")) {
    EXPECT_TRUE(reasons.contains(keep) || keep == "not-converted" || keep == "no-whole-records") << keep;
  }
}

std::set<std::string> Listed(std::span<const std::string_view> keywords) {
  return {keywords.begin(), keywords.end()};
}

TEST(JsonSchema, ListsEveryKindAndOperationThatTheObjectSpells) {
  std::ifstream file(PLAN_SCHEMA);
  const nlohmann::json schema = nlohmann::json::parse(file);
  const JsonKeywords keywords = Keywords();

  EXPECT_EQ(SchemaValues(schema, "stop", "kind"), Listed(keywords.stopKinds));
  EXPECT_EQ(SchemaValues(schema, "stop", "operation"), Listed(keywords.stopOperations));
  EXPECT_EQ(SchemaValues(schema, "operation", "kind"), Listed(keywords.operationKinds));
  std::set<std::string> lineKinds = Listed(keywords.lineKinds);
  lineKinds.insert("operations");
  EXPECT_EQ(SchemaValues(schema, "line", "kind"), lineKinds);
  // The operations and a failed operation say the same thing in the same word.
  const std::set<std::string> failed = Listed(keywords.stopOperations);
  for (const std::string_view kind : {"delete", "rename", "create", "write"}) {
    EXPECT_TRUE(failed.contains(std::string(kind))) << kind;
  }
}

}  // namespace
}  // namespace quelbra
