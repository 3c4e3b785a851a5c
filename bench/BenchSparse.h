// Sparse results: one every millisecond, to the base library's queue (the intake's worker, which
// spins a few microseconds and lets pushes gather before it sleeps) and to a plain
// condition-variable worker (it sleeps as soon as it runs dry). The figure is the worker thread's
// CPU time per second of the run: what the queue's tricks for bursts cost when traffic is thin.
//
// Threads: the caller's (the producer) and the worker of the variant measured.
#pragma once

namespace bench {

// nResults results 1 ms apart; the worker's CPU seconds per second from the first to the last.
double SparseWorkerCpuPerSecond(bool bPlainCv, int nResults);

}  // namespace bench
