// Retry rules the worker threads share.
#pragma once

// A transfer that comes back short this many times within one chunk ends
// the worker.
constexpr int kTransferAttempts = 3;
// Pause after a short transfer before the next attempt, in ms.
constexpr int kRetryPauseMs = 10;
