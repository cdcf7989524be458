#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

TEST(Runtime, UlohyBeziaNaPracovnikochSubezne) {
  runtime::Runtime rt(2);
  EXPECT_FALSE(rt.on_worker());
  // Two tasks that each wait for the other can only finish when they run side by side.
  std::promise<void> a, b;
  std::promise<bool> na_pracovnikovi;
  rt.spawn([&] {
    na_pracovnikovi.set_value(rt.on_worker());
    a.set_value();
    b.get_future().wait();
  });
  rt.spawn([&] {
    a.get_future().wait();
    b.set_value();
  });
  EXPECT_TRUE(na_pracovnikovi.get_future().get());
}

TEST(Runtime, CasovanaUlohaPockaANedrziPracovnika) {
  runtime::Runtime rt(1);
  std::promise<std::chrono::steady_clock::time_point> neskor;
  auto start = std::chrono::steady_clock::now();
  rt.after(150ms, [&] { neskor.set_value(std::chrono::steady_clock::now()); });
  // With the only worker free while the timer waits, this runs first.
  std::promise<void> hned;
  rt.spawn([&] { hned.set_value(); });
  ASSERT_EQ(hned.get_future().wait_for(100ms), std::future_status::ready);
  EXPECT_GE(neskor.get_future().get() - start, 150ms);
}

TEST(Runtime, VynimkaUlohyNezastaviOstatne) {
  runtime::Runtime rt(1);
  rt.spawn([] { throw std::runtime_error("chyba v úlohe"); });
  std::promise<void> dalsia;
  rt.spawn([&] { dalsia.set_value(); });
  EXPECT_EQ(dalsia.get_future().wait_for(2s), std::future_status::ready);
}

}  // namespace
