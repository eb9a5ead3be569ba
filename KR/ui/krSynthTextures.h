#pragma once
// The queue of synthetic-texture jobs (image blends) that scripts ask for. Stands in until the
// interface layer is built: nothing queues a job.
namespace KR {

// Render thread, during each drawn frame: carries out the queued jobs.
void ProcessSynthTextureQueue();

} // namespace KR
