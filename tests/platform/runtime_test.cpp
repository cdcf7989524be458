#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using hodiny = std::chrono::steady_clock;

TEST(Runtime, UlohyBeziaNaPracovnikochSubezne) {
  // Declared before the runtime, so they outlive its workers: the destructor waits for
  // the tasks, and they use these until they return.
  std::promise<void> a, b;
  std::promise<bool> na_pracovnikovi;
  std::latch hotove(2);
  runtime::Runtime rt(2);
  EXPECT_FALSE(rt.on_worker());
  // Two tasks that each wait for the other can only finish when they run side by side.
  rt.spawn([&] {
    na_pracovnikovi.set_value(rt.on_worker());
    a.set_value();
    b.get_future().wait();
    hotove.count_down();
  });
  rt.spawn([&] {
    a.get_future().wait();
    b.set_value();
    hotove.count_down();
  });
  EXPECT_TRUE(na_pracovnikovi.get_future().get());
  hotove.wait();
}

TEST(Runtime, CasovanaUlohaPockaANedrziPracovnika) {
  std::promise<hodiny::time_point> neskor;
  std::promise<void> hned;
  runtime::Runtime rt(1);
  auto start = hodiny::now();
  rt.after(150ms, [&] { neskor.set_value(hodiny::now()); });
  // With the only worker free while the timer waits, this runs first.
  rt.spawn([&] { hned.set_value(); });
  ASSERT_EQ(hned.get_future().wait_for(100ms), std::future_status::ready);
  EXPECT_GE(neskor.get_future().get() - start, 150ms);
}

TEST(Runtime, VynimkaUlohyNezastaviOstatne) {
  std::promise<void> dalsia;
  runtime::Runtime rt(1);
  rt.spawn([] { throw std::runtime_error("chyba v úlohe"); });
  rt.spawn([&] { dalsia.set_value(); });
  EXPECT_EQ(dalsia.get_future().wait_for(2s), std::future_status::ready);
}

// Ten tasks that block as long as a request to a server that never answers: a timer and
// a short task started after them still finish in their normal time.
TEST(Runtime, BlokujuceUlohyNezdrziaCasovacAniKratkuUlohu) {
  std::promise<void> uvolni;
  std::shared_future<void> uvolnenie = uvolni.get_future().share();
  std::latch zablokovane(10);
  std::promise<hodiny::time_point> casovac;
  std::promise<void> kratka;
  runtime::Runtime rt(2);
  for (int i = 0; i < 10; ++i) {
    rt.spawn([&, uvolnenie] {
      zablokovane.count_down();
      uvolnenie.wait();
    });
  }
  // All ten hold a worker at once: none waits for another to end.
  const bool vsetky = [&] {
    const auto koniec = hodiny::now() + 5s;
    while (!zablokovane.try_wait()) {
      if (hodiny::now() > koniec) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }();
  EXPECT_TRUE(vsetky) << "the blocking tasks did not all start";

  const auto start = hodiny::now();
  rt.after(50ms, [&] { casovac.set_value(hodiny::now()); });
  rt.spawn([&] { kratka.set_value(); });
  auto f_kratka = kratka.get_future();
  auto f_casovac = casovac.get_future();
  const bool kratka_hned = f_kratka.wait_for(1s) == std::future_status::ready;
  const bool casovac_vcas = f_casovac.wait_for(1s) == std::future_status::ready;
  EXPECT_TRUE(kratka_hned);
  EXPECT_TRUE(casovac_vcas);
  if (casovac_vcas) {
    EXPECT_GE(f_casovac.get() - start, 50ms);
  }
  uvolni.set_value();
}

// Workers above the kept number end when idle; the runtime still starts one for every
// task that needs it afterwards.
TEST(Runtime, NecinniPracovniciSkonciaAPracaIdeDalej) {
  runtime::Runtime rt(1, 20ms);
  for (int kolo = 0; kolo < 3; ++kolo) {
    std::latch spolu(4);
    std::latch hotove(4);
    for (int i = 0; i < 4; ++i) {
      rt.spawn([&] {
        // Only four side by side get past this.
        spolu.arrive_and_wait();
        hotove.count_down();
      });
    }
    const auto koniec = hodiny::now() + 5s;
    while (!hotove.try_wait() && hodiny::now() < koniec) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(hotove.try_wait()) << "kolo " << kolo;
    hotove.wait();
    // Long enough for the three extra workers to retire.
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace
