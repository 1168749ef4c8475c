// Observers that change the list while they are told of a change.
#include "form/observer_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pgm::form {
namespace {

struct Named {
  std::string name;
  std::vector<std::string>* calls = nullptr;
  std::function<void()> onCall{};
  void Call() {
    calls->push_back(name);
    if (onCall) {
      onCall();
    }
  }
};

TEST(ObserverList, ChangesDuringARoundTakeEffectSafely) {
  std::vector<std::string> calls;
  ObserverList<Named> list;
  Named a{"a", &calls};
  Named b{"b", &calls};
  Named c{"c", &calls};
  Named late{"late", &calls};
  // a removes itself and b, and adds `late`; c is still called in the same round.
  a.onCall = [&] {
    list.Remove(a);
    list.Remove(b);
    list.Add(late);
  };
  list.Add(a);
  list.Add(b);
  list.Add(c);

  list.Notify([](Named& observer) { observer.Call(); });
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

  calls.clear();
  list.Notify([](Named& observer) { observer.Call(); });
  EXPECT_EQ(calls, (std::vector<std::string>{"c", "late"}));
}

TEST(ObserverList, NestedRoundsSeeTheSameRemovals) {
  std::vector<std::string> calls;
  ObserverList<Named> list;
  Named outer{"outer", &calls};
  Named inner{"inner", &calls};
  bool nested = false;
  outer.onCall = [&] {
    if (!nested) {
      nested = true;
      list.Remove(inner);
      list.Notify([](Named& observer) { observer.Call(); });
    }
  };
  list.Add(outer);
  list.Add(inner);
  list.Notify([](Named& observer) { observer.Call(); });
  // The nested round calls outer only; the outer round then skips the removed inner.
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "outer"}));
  EXPECT_FALSE(list.empty());
  list.Remove(outer);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace pgm::form
