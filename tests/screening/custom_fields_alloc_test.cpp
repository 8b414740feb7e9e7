// Calculating a field costs no allocation per company: the formula is compiled once and each
// company's value is evaluated and stored in storage that is reused. Counts every operator new
// of this test program, over installations of two sizes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "custom_fields_fixture.h"
#include "engine/base/counting_new.h"
#include "framework/factory.h"
#include "screening/calculate_custom_fields.h"

namespace screeningtest {
namespace {

class CustomFieldsAllocTest : public CustomFieldsTest {
protected:
    void SetUp() override {}
    // The allocations of calculating FIELD once on an installation of COMPANIES companies.
    long allocationsFor(int companies, const char* field) {
        setUpInstallation(companies, false);
        QPointer<QObject> object = framework::createObject(QStringLiteral("CalculateCustomFields"),
                                                           {QString::fromLatin1(field)});
        auto* w = qobject_cast<screening::CalculateCustomFields*>(object.data());
        if (!w) {
            ADD_FAILURE() << "not created";
            return 0;
        }
        QStringList list{QString::fromLatin1(field)};
        const long before = engine::testing::allocations();
        w->Calculate(list);
        const long used = engine::testing::allocations() - before;
        delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TearDown();
        return used;
    }
};

TEST_F(CustomFieldsAllocTest, AFieldCostsNoAllocationPerCompany) {
    // A ratio of a sum over three company tables, and a growth function.
    for (const char* field : {"UDEF08", "UDEF01"}) {
        const long small = allocationsFor(100, field);
        const long large = allocationsFor(400, field);
        EXPECT_GT(small, 0) << "nothing counted: compiling the formula allocates";
        EXPECT_LT(large - small, 30)
            << field << ": " << small << " allocations for 100 companies, " << large << " for 400";
    }
}

}  // namespace
}  // namespace screeningtest
