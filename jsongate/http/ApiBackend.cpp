// The endpoint's backend in the running service.
#include "jsongate/http/ApiBackend.h"

namespace koru {

std::size_t TServiceApiBackend::Process(int jtype, const TParamList& params, int maxRecords, const TLogSink& log,
                                        const std::string& profile, std::string& answer) {
  TRequestContext ctx = ctx_;
  ctx.AppMode = AppMode();
  if (!ctx.OnLog) ctx.OnLog = log;
  TAPI api(ctx, jtype, params, maxRecords, profile, RequestDebug());
  api.Process(answer);
  return static_cast<std::size_t>(api.DataCount());
}

}  // namespace koru
