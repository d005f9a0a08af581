// The plan's JSON as a program reads it: the one line of standard output parsed, and the
// project's checker of the schema run on it.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "e2e/e2e.h"

namespace quelbra::test {

// The object of a run's standard output, where that is exactly one line holding one object.
inline std::optional<nlohmann::json> PlanObject(const RunResult& result) {
  const std::string& output = result.output;
  EXPECT_TRUE(output.ends_with('\n') && output.find('\n') == output.size() - 1)
      << "standard output is not one line: " << result.Describe();
  EXPECT_FALSE(result.bareLineEnds) << result.Describe();
  const nlohmann::json object = nlohmann::json::parse(output, nullptr, false);
  EXPECT_TRUE(object.is_object()) << "no JSON object: " << result.Describe();
  if (!object.is_object()) return std::nullopt;
  return object;
}

// Runs tests/json/check_plan_json.py on the lines: its faults, empty where it accepts them all.
inline std::string CheckerFaults(const std::string& lines) {
  RunOptions options;
  options.binary = QUELBRA_PYTHON3;
  options.arguments = {PLAN_JSON_CHECKER, "-"};
  options.keys = lines;
  const RunResult checked = RunProgram(std::filesystem::temp_directory_path(), options);
  if (checked.exitStatus == 0 && checked.errors.empty()) return "";
  return "the checker ended with " + std::to_string(checked.exitStatus) + ":\n" + checked.output +
         checked.errors;
}

}  // namespace quelbra::test
