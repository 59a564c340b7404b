#include "core/observable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qo {
namespace {

TEST(Observable, TellsListenersOfChangedValuesOnly) {
    Observable<int> value(1);
    std::vector<int> seen;
    Subscription sub = value.subscribe([&](const int &v) { seen.push_back(v); });
    value.set(1);
    value.set(2);
    value.set(2);
    value.set(3);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(value.value(), 3);
    sub.cancel();
    value.set(4);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Observable, ValuesWithoutEqualityAreToldEveryTime) {
    struct NoEquality {
        int n = 0;
    };
    Observable<NoEquality> value;
    int calls = 0;
    Subscription sub = value.subscribe([&](const NoEquality &) { ++calls; });
    value.set({});
    value.set({});
    EXPECT_EQ(calls, 2);
}

TEST(Observable, ListenersMayCancelDuringANotificationAndOutliveTheValue) {
    auto value = std::make_unique<Observable<std::string>>();
    std::vector<std::string> log;
    Subscription second;
    Subscription first = value->subscribe([&](const std::string &v) {
        log.push_back("first " + v);
        second.cancel();
    });
    second = value->subscribe([&](const std::string &v) { log.push_back("second " + v); });
    value->set("a");
    EXPECT_EQ(log, (std::vector<std::string>{"first a"}));
    value.reset();
    first.cancel();
    EXPECT_FALSE(first.isActive());
}

TEST(BroadcastController, DeliversToCurrentListenersAndDropsEventsNobodyHears) {
    BroadcastController<int> controller;
    controller.add(1);
    std::vector<int> a;
    std::vector<int> b;
    Subscription subA = controller.stream().listen([&](const int &v) { a.push_back(v); });
    controller.add(2);
    Subscription subB = controller.stream().listen([&](const int &v) { b.push_back(v); });
    EXPECT_TRUE(controller.hasListener());
    controller.add(3);
    subA = Subscription();
    controller.add(4);
    EXPECT_EQ(a, (std::vector<int>{2, 3}));
    EXPECT_EQ(b, (std::vector<int>{3, 4}));
}

TEST(BroadcastController, CloseEndsTheStreamOnce) {
    BroadcastController<int> controller;
    int done = 0;
    std::vector<int> seen;
    Subscription sub = controller.stream().listen([&](const int &v) { seen.push_back(v); }, [&] { ++done; });
    controller.close();
    controller.close();
    controller.add(5);
    EXPECT_TRUE(controller.isClosed());
    EXPECT_FALSE(controller.hasListener());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(seen.empty());
    int lateDone = 0;
    Subscription late = controller.stream().listen([](const int &) {}, [&] { ++lateDone; });
    EXPECT_EQ(lateDone, 1);
    EXPECT_FALSE(late.isActive());
}

TEST(BroadcastController, ListenerAddedDuringDeliveryHearsOnlyLaterEvents) {
    BroadcastController<int> controller;
    std::vector<int> inner;
    Subscription innerSub;
    Subscription outer = controller.stream().listen([&](const int &) {
        if (!innerSub.isActive()) innerSub = controller.stream().listen([&](const int &v) { inner.push_back(v); });
    });
    controller.add(1);
    controller.add(2);
    EXPECT_EQ(inner, std::vector<int>{2});
}

}  // namespace
}  // namespace qo
