#pragma once

// Asks PoCL, when it is the OpenCL implementation, to keep each of its CPU device's worker
// threads on a core of its own (its documented POCL_AFFINITY=1). Left moving between cores, the
// workers lose their caches on every pass, and every blocking transfer waits for a worker that
// has to be woken on another core. Constructed before the first OpenCL call, since PoCL reads
// the setting when it starts; a value the user has set stays as it is. Other OpenCL
// implementations do not read it.
//
// PoCL pins its i-th worker to the i-th processor of the machine, whatever processors the process
// was confined to (taskset, a container's CPU set): its workers would leave the processors the
// user gave the program. So the program asks for it only when it may run on every processor.
class PoclWorkerPinning {
public:
    PoclWorkerPinning();

    // Whether this process may run on every online processor.
    static bool mayRunOnEveryProcessor();
};
