// The install request the benchmarks merge, one for every product: the
// products' requests share their fields.
#pragma once

#include "install_types.h"

namespace kinst::bench {

template <typename Request>
Request bench_request(const char* module) {
  Request request;
  request.moduleId = module;
  request.modelId = "gpt-5.6-sol";
  request.modelName = "GPT-5.6 Sol";
  request.apiKey = "sk-bench";
  request.baseUrl = "https://kairn.example/v1";
  return request;
}

}  // namespace kinst::bench
