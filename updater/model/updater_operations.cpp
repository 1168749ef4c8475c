// How the updater runs a box operation: the guard held from the press to the end, the operation
// on the worker, and its end back on the user-interface thread.
#include <utility>

#include "updater/model/updater_model.h"

namespace pgm::updater {

void UpdaterModel::BeginOperation() {
  operationScope_ = std::make_unique<Operation>(operations_);
}

void UpdaterModel::EndOperation() {
  // Ending the scope takes up a held tick or device change, which may begin an operation of its
  // own: this one is out of the member by then.
  const std::unique_ptr<Operation> ending = std::move(operationScope_);
}

void UpdaterModel::StartOperation(std::function<void(ops::Context&)> work,
                                  std::function<void()> done) {
  services_.worker.Start(
      [this, work = std::move(work)](std::stop_token stop) {
        ops::Context context(link_, events_, clock_, std::move(stop));
        work(context);
      },
      std::move(done));
}

}  // namespace pgm::updater
