/*
 * Closes a command: one optional failure decides stderr, the document's error and the exit status,
 * and the document is emitted either way.
 */
#include "CommandContext.h"

namespace quarventa::cli {

ExitStatus CommandContext::Finish(Json& document, const std::optional<Failure>& failure) {
    if (failure) {
        m_output.Error(*failure);
        document["error"] = Output::ErrorJson(*failure);
    }
    m_output.Emit(document);
    return failure ? failure->status : ExitStatus::Done;
}

}  // namespace quarventa::cli
