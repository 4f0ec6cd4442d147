#pragma once

#include <string>

#include "ApiMessage.h"
#include "engine/JobStatus.h"
#include "engine/JobStep.h"

namespace quarventa::server {

// A job as the API shows it: where to find it, its order, its state and its steps.
Json JobJson(const engine::JobStatus& job, engine::Clock::TimePoint now);
// A job's step or end as its JobProgress event carries it.
Json JobReportJson(const engine::JobReport& report);
std::string JobUrl(engine::JobId id);
const char* JobStateName(engine::JobState state);

}  // namespace quarventa::server
