// How the console runs a box operation: the guard held from the press to the end, the operation
// on the worker, and its end back on the UI thread.
#include <utility>

#include "console/model/console_model.h"
#include "console/model/generator_serials.h"

namespace pgm::console {

void ConsoleModel::BeginOperation() {
  operationScope_ = std::make_unique<LinkOperation>(operations_);
}

void ConsoleModel::EndOperation() {
  // Ending the scope takes up a held tick or device change, which may begin an operation of its
  // own: this one is out of the member by then.
  const std::unique_ptr<LinkOperation> ending = std::move(operationScope_);
}

void ConsoleModel::StartOperation(std::function<void(ops::Context&, ops::SerialSource&)> work,
                                  std::function<void()> done) {
  services_.worker.Start(
      [this, work = std::move(work)](std::stop_token stop) {
        ops::Context context(link_, events_, services_.clock, std::move(stop));
        GeneratorSerials serials(*this, services_.worker);
        work(context, serials);
      },
      std::move(done));
}

}  // namespace pgm::console
