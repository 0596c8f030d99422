#include <gtest/gtest.h>

#include "commands/responder.hpp"
#include "unit/commands/command_fixture.hpp"

using namespace vondrel;

TEST(Responder, TheFirstAnswerWinsAcrossCopies) {
    test::Answers answers;
    {
        Responder first(answers.sink(), nullptr);
        Responder copy = first;
        copy(Json("one"));
        first(Json("two"));
        first(fail("three"));
    }
    auto all = answers.list();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(*all[0], "one");
}

TEST(Responder, AnswersTheFallbackWhenTheLastCopyGoesUnanswered) {
    test::Answers answers;
    {
        Responder first(answers.sink(), fail("lost"));
        {
            Responder copy = first;
        }
        EXPECT_EQ(answers.count(), 0u);  // one copy still holds the call
    }
    EXPECT_EQ(answers.only(), Responder::Answer(fail("lost")));
}

TEST(Responder, AnAbandonedCallIsNeverAnswered) {
    test::Answers answers;
    {
        Responder responder(answers.sink(), nullptr);
        responder.abandon();
        responder(Json(true));
    }
    EXPECT_EQ(answers.count(), 0u);
}
