// The custom field calculation on sample installations: every field of the sample computed and
// checked against values worked out here from the company tables, the failures that stay
// silent, the messages, and the window as the user sees it while it works.
#include "screening/calculate_custom_fields.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <filesystem>

#include "custom_fields_fixture.h"
#include "engine/expr/number_text.h"
#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/run_status.h"
#include "ui/controls/progress.h"
#include "ui/main_window.h"

namespace screeningtest {
namespace {

using platform::Icon;

// Numeric figures of one company table by company id; a missing company is absent.
using Figures = std::map<std::string, std::map<std::string, double>>;

// The compound growth per period in percent, as the growth functions define it.
std::optional<double> growth(double f, double s, double p) {
    // The first argument is the later figure and the second the earlier one: callers pass Y1 as F,
    // Y5 as S and 4 as the number of periods. From zero a rate exists only if the figure is still
    // zero; anything else gives null.
    if (s == 0) return f == 0 ? std::optional<double>(0.0) : std::nullopt;
    if (f == 0) {
        // A later figure of zero has the size of the mixed-sign cases below, where (0 - s) / -s +
        // 1 is 2. Over 4 periods that is about 18.9 percent, positive when a loss was made good
        // and negative when a profit was lost.
        const double doubling = 100.0 * (std::pow(2.0, 1.0 / p) - 1.0);
        return s < 0 ? doubling : -doubling;
    }
    double g = 0;
    if (f > 0 && s > 0) {
        // Both positive is the usual ratio: from 100 to 121 over 2 periods is the square root of
        // 1.21, less 1, so 10 percent.
        g = 100.0 * (std::pow(f / s, 1.0 / p) - 1.0);
    } else if (f > 0) {
        // From a loss to a profit the plain ratio would be negative and have no real root, so the
        // distance covered is measured in units of the starting loss. From -5 to 5 it is 10 / 5 +
        // 1 = 3, which is 200 percent over one period.
        g = 100.0 * (std::pow((f - s) / -s + 1.0, 1.0 / p) - 1.0);
    } else if (s > 0) {
        // The same measure with the sign turned: from 5 to -5 it is -10 / -5 + 1 = 3 again, giving
        // -200 percent over one period.
        g = -100.0 * (std::pow((f - s) / -s + 1.0, 1.0 / p) - 1.0);
    } else {
        // With two losses the ratio is positive but a larger loss is a decline, hence the minus:
        // from -5 to -10 the ratio is 2, so -100 percent over one period.
        g = -100.0 * (std::pow(f / s, 1.0 / p) - 1.0);
    }
    // The limit is tested on the unrounded rate, so 999.94 is already null although round1 would
    // have made 999.9 of it.
    if (g < -999.9 || g > 999.9) return std::nullopt;
    return g;
}

// Null passes through, so it can wrap growth directly. Halves go away from zero: 12.25 becomes
// 12.3 and -12.25 becomes -12.3.
std::optional<double> round1(std::optional<double> v) {
    if (!v) return v;
    return std::round(*v * 10.0) / 10.0;
}

// What a column keeps of a number: null beyond the bounds.
std::optional<double> bounded(double v, int width, int decimals) {
    // The callers divide without looking at the divisor; a zero there gives an infinity or NaN,
    // which ends here as null.
    if (!std::isfinite(v)) return std::nullopt;
    // The bounds are not symmetric: 50000000 passes, -50000000 does not. They are the same limits
    // that the CheckOverflow cases further down probe from both sides. The width test after this
    // leaves a negative number one digit less, since the minus sign takes a character.
    if (v < -9999999.99 || v > 99999999.99) return std::nullopt;
    // Too wide for its text: STR writes asterisks (or drops decimals, which the tolerance covers).
    if (std::fabs(v) >= std::pow(10.0, width - (v < 0 ? 1 : 0))) return std::nullopt;
    (void)decimals;
    return v;
}

// Dereferences without a test, so the caller must have made sure that the column value is not
// null.
double val(const std::optional<std::string>& text) { return engine::expr::readNumber(*text); }

// Adds to the shared fixture the two halves of a comparison: figures reads the inputs of a formula
// from a company table, and expectColumn holds the values worked out from them against what the
// run stored.
class CalculateCustomFieldsTest : public CustomFieldsTest {
protected:
    Figures figures(const std::string& table) {
        Figures out;
        eachRecord(table, [&](engine::Table& t) {
            // The row is made even if none of its fields is a number, so a company in the table
            // always has an entry.
            auto& row = out[t.value("COMPANY_ID")->text];
            for (int i = 0; i < t.fieldCount(); ++i) {
                double d = 0;
                // Only fields that yield a number are kept. The tests then use at(), which throws
                // for an absent field and so fails the test instead of quietly calculating with
                // zero.
                if (t.numberAt(i, d)) row[t.fields()[static_cast<std::size_t>(i)].name] = d;
            }
        });
        return out;
    }

    // Compares a stored column with EXPECTED (nullopt: null) within TOLERANCE.
    void expectColumn(const std::string& column,
                      const std::map<std::string, std::optional<double>>& expected,
                      double tolerance) {
        auto stored = udfColumn(column);
        // Must come before the loop: stored[id] adds a null entry for an unknown company, which
        // would pass as an expected null. The assertion leaves only this helper; the calling test
        // goes on with its next column.
        ASSERT_EQ(stored.size(), expected.size());
        int values = 0, nulls = 0;
        for (const auto& [id, want] : expected) {
            const std::optional<std::string>& got = stored[id];
            if (!want) {
                EXPECT_FALSE(got.has_value()) << column << " " << id << ": " << got.value_or("");
                ++nulls;
                continue;
            }
            ++values;
            ASSERT_TRUE(got.has_value()) << column << " " << id << " is null, want " << *want;
            EXPECT_NEAR(val(got), *want, tolerance) << column << " " << id << ": " << *got;
        }
        // Without this a column that is null throughout, in the expectations as in the table,
        // would count as a match.
        EXPECT_GT(values, 0) << column << " has no values at all";
        (void)nulls;
    }
};

TEST_F(CalculateCustomFieldsTest, EveryFieldOfTheSampleMatchesValuesWorkedOutFromTheCompanyTables) {
    // The names change, so that storing them in the dictionary shows.
    for (const char* n : {"UDEF01", "UDEF05", "UDEF11"}) {
        // The formula is passed as nullopt and stays as it is: UDEF01 is still expected to have
        // its calculated values further down.
        setDefinition(n, std::nullopt, std::string("Renamed ") + n);
    }
    ASSERT_TRUE(run({QStringLiteral("ALL")}));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
    EXPECT_TRUE(m_messages->boxes().isEmpty());
    // The bell that ends a run is recorded in shown() but not in boxes(), so one bell and no box
    // means that the run had nothing to say.
    ASSERT_EQ(m_messages->shown().size(), 1);
    EXPECT_EQ(m_messages->shown()[0].kind, platform::ScriptedMessageService::Kind::Bell);
    for (const char* n : {"UDEF01", "UDEF05", "UDEF11"}) {
        EXPECT_EQ(description(n), std::string("Renamed ") + n);
    }
    EXPECT_EQ(description("UDEF07"), "Growth spread");

    const Figures isa = figures("static/VY_ISA.DBF"), bsa = figures("static/VY_BSA.DBF"),
                  cfa = figures("static/VY_CFA.DBF"), ee = figures("static/VY_EE.DBF"),
                  psd = figures("dbfs/VY_PSD.DBF");
    std::map<std::string, std::optional<double>> u01, u02, u03, u04, u06, u08, u09, u10;
    // The income table leads. Its companies must be in the balance, cash flow and price tables
    // too, or at() throws; only the estimates may lack a company, and they are looked up with
    // find.
    for (const auto& [id, is] : isa) {
        const auto& bs = bsa.at(id);
        const auto& cf = cfa.at(id);
        u01[id] = round1(growth(is.at("SALES_Y1"), is.at("SALES_Y5"), 4));
        u02[id] = round1(growth(is.at("EPS_Y1"), is.at("EPS_Y3"), 2));
        u06[id] = round1(growth(bs.at("TASSETS_Y1"), bs.at("TASSETS_Y5"), 4));
        // The average is taken from the rounded rates because the formula reads the stored
        // columns: 12.3 and 4.6 give 8.45. One null input makes the result null.
        u03[id] =
            u01[id] && u02[id] ? std::optional<double>((*u01[id] + *u02[id]) / 2) : std::nullopt;
        std::optional<double> g[] = {round1(growth(is.at("SALES_Y1"), is.at("SALES_Y5"), 4)),
                                     round1(growth(is.at("NETINC_Y1"), is.at("NETINC_Y5"), 4)),
                                     round1(growth(bs.at("EQUITY_Y1"), bs.at("EQUITY_Y5"), 4)),
                                     round1(growth(cf.at("CASHFL_Y1"), cf.at("CASHFL_Y5"), 4))};
        u04[id] = std::nullopt;
        // All four rates must exist; the sum is not averaged over those that remain. Sales that
        // were zero or negative in Y5 also give null.
        if (is.at("SALES_Y5") > 0 && g[0] && g[1] && g[2] && g[3] && u01[id]) {
            u04[id] = (*g[0] + *g[1] + *g[2] + *g[3]) / 4;
        }
        // Total assets of zero need no case of their own: the quotient is then not finite and
        // bounded turns it into null.
        u08[id] =
            bounded((is.at("NETINC_Y1") + cf.at("CASHFL_Y1")) / bs.at("TASSETS_Y1") * 100, 8, 2);
        auto e = ee.find(id);
        // Two ways lead to null before the division: no estimate record, or one with no estimates
        // in it. Otherwise an estimate of 1.20 on earnings of 1.00 gives 20.
        u09[id] = e != ee.end() && e->second.at("NUM_EST") > 0
                      ? bounded(e->second.at("EPS_EST1") / is.at("EPS_Y1") * 100 - 100, 8, 1)
                      : std::nullopt;
        // Rounded first, then held against the bounds: a price of 50 with a volume of 3000000
        // makes 150000000, which would fit ten characters but exceeds 99999999.99 and is null.
        u10[id] = bounded(std::round(psd.at(id).at("PRICE") * psd.at(id).at("VOLUME")), 10, 0);
    }
    // The tolerances are half a unit of the last decimal compared, plus a little for binary
    // fractions: 0.051 for one decimal, 0.0051 for two, 0.51 for whole numbers.
    expectColumn("UDEF01", u01, 0.051);
    expectColumn("UDEF02", u02, 0.051);
    expectColumn("UDEF03", u03, 0.051);
    expectColumn("UDEF04", u04, 0.051);  // the formula of more than 255 characters
    expectColumn("UDEF06", u06, 0.051);
    expectColumn("UDEF08", u08, 0.0051);
    expectColumn("UDEF09", u09, 0.051);
    expectColumn("UDEF10", u10, 0.51);
    int nullTraded = 0;
    // Counts the expected nulls, not the stored ones: it guards the sample data, so that the check
    // of UDEF10 above keeps covering the case of a product that is too large.
    for (const auto& [id, v] : u10) nullTraded += !v;
    EXPECT_GT(nullTraded, 0)
        << "no traded value beyond the bounds: the sample no longer tests them";
    // The fields that read other custom fields see them computed already.
    auto s03 = udfColumn("UDEF03"), s06 = udfColumn("UDEF06"), s08 = udfColumn("UDEF08"),
         s09 = udfColumn("UDEF09");
    std::map<std::string, std::optional<double>> u07, u11;
    for (const auto& [id, v] : s03) {
        // Worked out from the stored texts, not from u03 and u06, so the rounding of the columns
        // is included. Had UDEF07 been calculated before UDEF03 or UDEF06, it would have read
        // nulls and this comparison would fail.
        u07[id] = v && s06[id] ? std::optional<double>(val(v) - val(s06[id])) : std::nullopt;
        u11[id] =
            s09[id] && s08[id] ? std::optional<double>(val(s09[id]) - val(s08[id])) : std::nullopt;
    }
    expectColumn("UDEF07", u07, 0.051);
    expectColumn("UDEF11", u11, 0.0051);
    // The blank formula is not calculated.
    for (const auto& [id, v] : udfColumn("UDEF05")) EXPECT_FALSE(v.has_value()) << id;
}

TEST_F(CalculateCustomFieldsTest, AFormulaThatFailsForOneCompanyGivesNullThereOnly) {
    // For company 000003 the IIF yields the ticker, and adding that to a price is an error; for
    // the others it yields 0 and the formula is just the price.
    setDefinition("UDEF08",
                  "STR(VY_PSD.PRICE + IIF(VY_UDF.COMPANY_ID = '000003', VY_CI.TICKER, 0), 8, 2)");
    const auto logSize = [] {
        std::error_code ec;
        const auto size = std::filesystem::file_size("ERRORLOG.DBF", ec);
        // A log that does not exist counts as -1, so a run that creates the file is noticed as
        // well as one that adds to it.
        return ec ? -1 : static_cast<long long>(size);
    };
    const long long logBefore = logSize();
    ASSERT_TRUE(run({QStringLiteral("UDEF08")}));
    const Figures psd = figures("dbfs/VY_PSD.DBF");
    auto stored = udfColumn("UDEF08");
    ASSERT_EQ(stored.size(), psd.size());
    for (const auto& [id, row] : psd) {
        if (id == "000003") {
            // The message dereferences the value, which is sound because gtest evaluates it only
            // when the check fails, that is when there is a value.
            EXPECT_FALSE(stored[id].has_value()) << *stored[id];
        } else {
            ASSERT_TRUE(stored[id].has_value()) << id;
            EXPECT_NEAR(val(stored[id]), row.at("PRICE"), 0.0051) << id;
        }
    }
    // Silent: no dialog, no log, nothing for the program's handler; only this field ran.
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
    EXPECT_TRUE(m_messages->boxes().isEmpty());
    EXPECT_EQ(logSize(), logBefore);
    // UDEF01 has a formula too, but the run was asked for UDEF08 alone.
    for (const auto& [id, v] : udfColumn("UDEF01")) EXPECT_FALSE(v.has_value()) << id;
}

TEST_F(CalculateCustomFieldsTest, AFormulaThatDoesNotCompileLeavesItsColumnNullAndTheRunGoesOn) {
    // Two kinds of failure: a well-formed formula that names an unknown field, and one that cannot
    // be parsed.
    setDefinition("UDEF02", "STR(VY_ISA.NO_SUCH_FIELD, 6, 1)");
    setDefinition("UDEF06", "STR(VY_PSD.PRICE +, 6");
    ASSERT_TRUE(run({QStringLiteral("ALL")}));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
    EXPECT_TRUE(m_messages->boxes().isEmpty());
    // UDEF03 has a sound formula, but it averages UDEF01 and UDEF02, so the null of UDEF02 carries
    // over to it.
    for (const char* column : {"UDEF02", "UDEF03", "UDEF06"}) {
        for (const auto& [id, v] : udfColumn(column)) EXPECT_FALSE(v.has_value()) << column << id;
    }
    int values = 0;
    for (const auto& [id, v] : udfColumn("UDEF01")) values += v.has_value();
    // UDEF01 depends on neither broken formula, so its values show that the run went past them.
    EXPECT_GT(values, 0);
}

TEST_F(CalculateCustomFieldsTest, ResultsAtAndBeyondTheBoundsAsCheckOverflowKeepsThem) {
    // The window is created but never shown, so no run takes place and CheckOverflow can be called
    // on its own.
    QPointer<QObject> w =
        framework::createObject(QStringLiteral("CalculateCustomFields"), {QStringLiteral("ALL")});
    ASSERT_TRUE(w);
    // As while a field is written: errors suppressed by the window's own manager.
    QObject* manager = w->property("oError").value<QObject*>();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(framework::callMethod(manager, QStringLiteral("SetSuppressErrors"), {true}).ok());
    std::string longText = "PADL(ALLTRIM(STR(VY_PSD.PRICE * 0";
    while (longText.size() < 290) longText += " + 0";
    longText += ", 12, 2)), 12)";
    ASSERT_GT(longText.size(), 300u);
    // The text is kept exactly as the formula gave it, leading blanks included. The pairs around
    // each limit show that the limits themselves are still allowed, and -99999999.99 shows that
    // the lower limit is not the upper one with a minus.
    const struct {
        std::string formula;
        std::optional<std::string> kept;
    } cases[] = {
        {"'99999999.99'", "99999999.99"},
        {"'99999999.991'", std::nullopt},
        {"'-9999999.99'", "-9999999.99"},
        {"'-9999999.991'", std::nullopt},
        {"'-99999999.99'", std::nullopt},
        {"STR(12345678901, 10)", std::nullopt},  // asterisks
        {"'*'", std::nullopt},
        {"STR(-1.5, 6, 1)", "  -1.5"},
        {"'abc'", "abc"},      // no number: 0, within the bounds
        {"12", std::nullopt},  // not a text
        {".NULL.", std::nullopt},
        {"VY_CI.NO_SUCH_FIELD", std::nullopt},  // an error, suppressed
        {"STR(1/0, 8, 2)", std::nullopt},
        {longText, "        0.00"},
    };
    for (const auto& c : cases) {
        auto got = framework::callMethod(w, QStringLiteral("CheckOverflow"),
                                         {QString::fromStdString(c.formula)});
        // A formula that fails still makes a successful call that returns null. All cases share
        // one window and one manager, so an error left standing would reach into the next case.
        ASSERT_TRUE(got.ok()) << c.formula;
        if (c.kept) {
            EXPECT_EQ(got->toString().toStdString(), *c.kept) << c.formula;
        } else {
            EXPECT_TRUE(got->isNull()) << c.formula << " kept " << got->toString().toStdString();
        }
        // Each error is cleared for the next company.
        EXPECT_FALSE(manager->property("lErrorOccurred").toBool()) << c.formula;
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
    delete w;
}

TEST_F(CalculateCustomFieldsTest, TheWindowHasAnErrorManagerOfItsOwnWithTheProgramsDebugChoice) {
    std::unique_ptr<QObject> global(framework::createObject(QStringLiteral("qelErrorManager")));
    ASSERT_TRUE(global);
    global->setProperty("lShowDebug", true);
    // Registered before the window is created, so that the window finds the program's manager with
    // its debug setting already on.
    framework::setGlobalObject(framework::kGoError, global.get());
    QPointer<QObject> w =
        framework::createObject(QStringLiteral("CalculateCustomFields"), {QStringLiteral("ALL")});
    ASSERT_TRUE(w);
    QObject* own = w->property("oError").value<QObject*>();
    ASSERT_TRUE(own);
    // A separate object matters because suppressing errors on the window's manager must not
    // silence the rest of the program.
    EXPECT_NE(own, global.get());
    EXPECT_EQ(own->property("cTitle").toString(), QStringLiteral("Calculate Custom Fields"));
    EXPECT_FALSE(own->property("lSetOnError").toBool());
    EXPECT_TRUE(own->property("lShowDebug").toBool());
    EXPECT_FALSE(own->property("lSuppressErrors").toBool());
    EXPECT_EQ(w->property("cUdfno").toString(), QStringLiteral("ALL"));
    EXPECT_FALSE(w->property("lCalculateBranch").toBool());
    // The order counts: the window goes first, then the global entry is released while its object
    // still exists, and the unique_ptr destroys the object last, at the end of the scope.
    delete w;
    framework::releaseGlobal(framework::kGoError);
}

TEST_F(CalculateCustomFieldsTest, AFormulaOfThreeHundredCharactersIsCalculatedWhole) {
    std::string formula = "STR(VY_PSD.PRICE";
    while (formula.size() < 300) formula += " + 0";
    formula += " + 1, 8, 2)";
    setDefinition("UDEF02", formula);
    // The name is given in lower case with a trailing blank and must still find UDEF02.
    ASSERT_TRUE(run({QStringLiteral("udef02 ")}));
    const Figures psd = figures("dbfs/VY_PSD.DBF");
    auto stored = udfColumn("UDEF02");
    for (const auto& [id, row] : psd) {
        ASSERT_TRUE(stored[id].has_value()) << id;
        EXPECT_NEAR(val(stored[id]), row.at("PRICE") + 1, 0.0051) << id;
    }
}

TEST_F(CalculateCustomFieldsTest, AResultWiderThanItsColumnKeepsItsNumber) {
    // Fourteen characters for a column of ten: the leading blanks give way, then decimals.
    setDefinition("UDEF02", "STR(VY_PSD.PRICE, 14, 2)");
    // A price of 25.5 gives 10025.500000, twelve characters behind two blanks. Dropping the blanks
    // is not enough for ten, so two decimals go as well and 10025.5000 remains.
    setDefinition("UDEF06", "STR(VY_PSD.PRICE + 10000, 14, 6)");
    ASSERT_TRUE(run({QStringLiteral("UDEF02")}));
    ASSERT_TRUE(run({QStringLiteral("UDEF06")}));
    const Figures psd = figures("dbfs/VY_PSD.DBF");
    auto narrow = udfColumn("UDEF02"), wide = udfColumn("UDEF06");
    for (const auto& [id, row] : psd) {
        ASSERT_TRUE(narrow[id].has_value() && wide[id].has_value()) << id;
        EXPECT_NEAR(val(narrow[id]), row.at("PRICE"), 0.0051) << id << ": " << *narrow[id];
        EXPECT_NEAR(val(wide[id]), row.at("PRICE") + 10000, 0.0051) << id << ": " << *wide[id];
    }
}

TEST_F(CalculateCustomFieldsTest, SingleFieldRunsWithoutADefinitionCalculateNothingAndBeep) {
    setDefinition("UDEF05", "STR(1, 6, 1)", std::nullopt);
    // Replaces the formula set just before with blanks only, which counts as no formula.
    setDefinition("UDEF05", "   ");
    for (const QVariantList& args :
         {QVariantList{QStringLiteral("UDEF99")}, QVariantList{QStringLiteral("UDEF05")},
          QVariantList{QStringLiteral("")},
          QVariantList{QStringLiteral("UDEF01"), true}}) {  // branch: calculates nothing
        // Each pass must produce its own single bell, so the messages of the pass before are
        // dropped.
        m_messages->clear();
        // The run itself succeeds although nothing is calculated, unlike a run for ALL without any
        // formula, where the window is not even created.
        ASSERT_TRUE(run(args));
        EXPECT_TRUE(m_messages->boxes().isEmpty());
        ASSERT_EQ(m_messages->shown().size(), 1);
        EXPECT_EQ(m_messages->shown()[0].kind, platform::ScriptedMessageService::Kind::Bell);
    }
    // UDEF01 does have a formula; its column stays null only because the one run that named it was
    // a branch run.
    for (const char* column : {"UDEF01", "UDEF05"}) {
        for (const auto& [id, v] : udfColumn(column)) EXPECT_FALSE(v.has_value()) << column << id;
    }
}

TEST_F(CalculateCustomFieldsTest, WithoutAnyFormulaTheWindowIsNotCreated) {
    for (int n = 1; n <= 11; ++n) {
        char udfno[8];
        std::snprintf(udfno, sizeof udfno, "UDEF%02d", n);
        setDefinition(udfno, "");
    }
    EXPECT_FALSE(run({QStringLiteral("ALL")}));
    ASSERT_EQ(m_messages->boxes().size(), 1);
    const auto box = m_messages->boxes()[0];
    EXPECT_EQ(box.text, QStringLiteral("No custom fields are currenly defined."));
    EXPECT_EQ(box.title, QStringLiteral("Calculate Custom Fields"));
    EXPECT_EQ(box.icon, Icon::Exclamation);
    EXPECT_EQ(box.buttons, platform::Buttons::Ok);
}

TEST_F(CalculateCustomFieldsTest, DeletedCompaniesKeepTheirValuesAndTheFieldBarStopsShort) {
    std::string deleted;
    eachRecord(
        "dbfs/VY_UDF.DBF",
        [&](engine::Table& t) {
            // The value is written before the record is deleted, so that an overwritten value
            // could be told from a kept one.
            if (t.recno() != 5) return;
            deleted = t.value("COMPANY_ID")->text;
            ASSERT_TRUE(t.setValue("UDEF01", engine::Value::character("old")).ok());
            ASSERT_TRUE(t.deleteRecord().ok());
        },
        true);
    QPointer<QObject> w = framework::createObject(QStringLiteral("CalculateCustomFields"),
                                                  {QStringLiteral("UDEF01")});
    ASSERT_TRUE(w);
    // Show returns when the calculation is over, so the bars can be read at once in their final
    // state.
    ASSERT_TRUE(framework::callMethod(w, QStringLiteral("Show")).ok());
    auto* field =
        qobject_cast<ui::controls::qelprogressbar*>(w->property("cntField").value<QObject*>());
    auto* total =
        qobject_cast<ui::controls::qelprogressbar*>(w->property("cntTotal").value<QObject*>());
    ASSERT_TRUE(field && total);
    EXPECT_EQ(field->property("nFinish").toDouble(), 60.0);
    // The field bar is set for all 60 records but advances only for those visited. With one
    // deleted it ends at 59, while the total bar, which counts fields, reaches its end.
    EXPECT_EQ(field->GetValue().toDouble(), 59.0);
    EXPECT_EQ(total->property("nFinish").toDouble(), 1.0);
    EXPECT_EQ(total->GetValue().toDouble(), 1.0);
    ASSERT_TRUE(framework::callMethod(w, QStringLiteral("Release")).ok());
    // No event loop runs here, so the deletion that Release asks for has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto stored = udfColumn("UDEF01");
    EXPECT_EQ(stored[deleted], std::optional<std::string>("old"));
    int values = 0;
    for (const auto& [id, v] : stored) values += v.has_value();
    // The kept text counts as a value itself, hence more than one: at least one company must have
    // been calculated.
    EXPECT_GT(values, 1);
}

TEST_F(CalculateCustomFieldsTest, WhileItRunsTheWindowStaysOnTopAndRefusesTheUsersGestures) {
    ui::MainWindow main;
    main.resize(800, 600);
    main.show();
    QPointer<QObject> object =
        framework::createObject(QStringLiteral("CalculateCustomFields"), {QStringLiteral("ALL")});
    auto* w = qobject_cast<screening::CalculateCustomFields*>(object.data());
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->isVisible());
    // The flags start true and are only ever narrowed with &=, so a single bad tick stays visible
    // to the end.
    struct Seen {
        int ticks = 0;
        bool visible = true, onTop = true, noButtons = true, stayed = true, sized = true;
        QStringList captions;
    } seen;
    QTimer timer;
    // With an interval of zero the timer fires whenever events are processed. Show does not return
    // until the work is done, so a tick in between proves that the window processes events while
    // it works.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!w->lRunning()) return;
        ++seen.ticks;
        auto* frame = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        if (!frame) {
            // Without a frame none of the checks can be made; the flag makes the test fail instead
            // of passing over it.
            seen.noButtons = false;
            return;
        }
        const QString caption =
            w->property("lblCalculating").value<QObject*>()->property("text").toString();
        // Records a caption only when it differs from the last one, giving the sequence of labels
        // however many ticks each lasted.
        if (seen.captions.isEmpty() || seen.captions.back() != caption) seen.captions << caption;
        // The whole form is seen: its frame is not smaller than the form.
        seen.sized &= frame->width() >= 400 && frame->height() >= 110 && w->height() == 110;
        const Qt::WindowFlags flags = frame->windowFlags();
        seen.onTop &= flags.testFlag(Qt::WindowStaysOnTopHint);
        seen.noButtons &= !flags.testFlag(Qt::WindowCloseButtonHint) &&
                          !flags.testFlag(Qt::WindowMinimizeButtonHint) &&
                          !flags.testFlag(Qt::WindowMaximizeButtonHint) &&
                          !flags.testFlag(Qt::WindowSystemMenuHint);
        const QPoint before = frame->pos();
        // Three attempts to get rid of the window, through the frame, the form and minimizing.
        // Their effect is judged by isVisible at the end of the tick.
        frame->close();
        w->close();
        frame->showMinimized();
        // A drag on the title bar.
        const QPoint title(frame->width() / 2, 5);
        QMouseEvent press(QEvent::MouseButtonPress, title, frame->mapToGlobal(title),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once, so the drag of 80 by 60 pixels is complete before the
        // position is compared with the one noted above.
        QApplication::sendEvent(frame, &press);
        const QPoint to = title + QPoint(80, 60);
        QMouseEvent move(QEvent::MouseMove, to, frame->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, frame->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &release);
        seen.stayed &= frame->pos() == before;
        seen.visible &= w->isVisible();
    });
    timer.start();
    w->Show();
    timer.stop();
    EXPECT_FALSE(w->lRunning());
    // The flags below would all still be true if no tick had happened, so this check gives them
    // their meaning.
    EXPECT_GT(seen.ticks, 0) << "the window never let events through while it worked";
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.onTop);
    EXPECT_TRUE(seen.noButtons);
    EXPECT_TRUE(seen.stayed);
    EXPECT_TRUE(seen.sized);
    // The label told which field was being calculated, field by field.
    EXPECT_GE(seen.captions.size(), 3) << seen.captions.join('|').toStdString();
    EXPECT_TRUE(seen.captions.contains(QStringLiteral("Calculating Growth spread...")))
        << seen.captions.join('|').toStdString();
    EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
    w->Release();
    // The form first, then its frame.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(object.isNull());
    EXPECT_TRUE(main.area()->subWindowList().isEmpty());
}

class CyclicCustomFieldsTest : public CustomFieldsTest {
protected:
    // The second argument asks for the sample whose formulas refer to each other in a circle.
    void SetUp() override { setUpInstallation(40, true); }
};

TEST_F(CyclicCustomFieldsTest, ACycleStopsTheRunBeforeAnyValueAndKeepsTheDescriptions) {
    setDefinition("UDEF02", std::nullopt, std::string("Renamed before the cycle"));
    // Clears the failure mark, so that the one found below comes from this run.
    framework::resetRunStatus();
    // The window is created and shown, so run reports success; the failure shows only in the run
    // status and the message.
    ASSERT_TRUE(run({QStringLiteral("ALL")}));
    EXPECT_TRUE(framework::operationFailedNoted()) << "nothing was calculated: the run failed";
    ASSERT_EQ(m_messages->boxes().size(), 1);
    const auto box = m_messages->boxes()[0];
    EXPECT_EQ(box.text, QStringLiteral("There was an error preparing order of calculation - "
                                       "perhaps a cyclic relation.\rCustom fields not calculated"));
    EXPECT_EQ(box.title, QStringLiteral("Calculate Custom Fields"));
    EXPECT_EQ(box.icon, Icon::Stop);
    EXPECT_EQ(m_messages->shown().back().kind, platform::ScriptedMessageService::Kind::Bell);
    // The new name is in the dictionary although nothing was calculated, so the descriptions are
    // stored whether or not an order of calculation is found.
    EXPECT_EQ(description("UDEF02"), "Renamed before the cycle");
    for (const char* column : {"UDEF01", "UDEF02", "UDEF06"}) {
        for (const auto& [id, v] : udfColumn(column)) EXPECT_FALSE(v.has_value()) << column << id;
    }
}

// Another program holds a record of VY_UDF: each field's writing stops there, the run says
// which fields kept their old values, and it counts as failed.
TEST_F(CalculateCustomFieldsTest, ARecordAnotherProcessHoldsStopsTheWritingAndIsNamed) {
    // Taken before the child locks anything, as the measure for what was kept.
    const std::map<std::string, std::optional<std::string>> before = udfColumn("UDEF01");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // Opened shared, so that the window can open the table as well and meets the lock only
        // when it writes.
        engine::OpenMode shared;
        shared.exclusive = false;
        auto t = engine::Table::open(path("dbfs/VY_UDF.DBF"), shared);
        if (!t) ::_exit(2);
        // The lock call can fail or be refused; both end the child before it reports ready.
        auto locked = (*t)->lockRecord(3);
        if (!locked || !*locked) ::_exit(2);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // Waits until the child has its lock. If the child gives up, its end of the pipe closes and,
    // as the parent has closed its own, read returns 0 and the test stops here instead of hanging.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    framework::resetRunStatus();
    // Created by hand instead of through run, because the lock wait has to be changed between
    // creating the window and showing it.
    QPointer<QObject> made =
        framework::createObject(QStringLiteral("CalculateCustomFields"), {QStringLiteral("ALL")});
    auto* form = qobject_cast<screening::CalculateCustomFields*>(made.data());
    ASSERT_NE(form, nullptr);
    engine::WorkArea* udf = form->workspace().findAlias("VY_UDF");
    ASSERT_NE(udf, nullptr);
    // Every field runs into the held record, so a shorter wait keeps the test from adding up long
    // ones.
    udf->table().setLockWait(20);
    (void)framework::callMethod(form, QStringLiteral("Show"));
    (void)framework::callMethod(form, QStringLiteral("Release"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(framework::operationFailedNoted());
    const auto boxes = m_messages->boxes();
    ASSERT_FALSE(boxes.isEmpty());
    const QString text = boxes.back().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("These custom fields kept their old values")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("UDEF01"))) << text.toStdString();
    EXPECT_EQ(boxes.back().icon, Icon::Exclamation);
    // The held record and those after it keep what they had.
    const std::map<std::string, std::optional<std::string>> after = udfColumn("UDEF01");
    int kept = 0;
    for (const auto& [id, v] : after) kept += v == before.at(id);
    // Record 3 is held, so at most the two before it can have new values: of 60 records at least
    // 58 must be unchanged.
    EXPECT_GE(kept, static_cast<int>(before.size()) - 2);
}

// The sweeps hold VY_UDF whole while they write it and let go after each field: with the
// window still open, another program takes the table's lock at once.
TEST_F(CalculateCustomFieldsTest, AfterTheRunAnotherProgramCanLockTheWholeTableAtOnce) {
    framework::resetRunStatus();
    QPointer<QObject> made =
        framework::createObject(QStringLiteral("CalculateCustomFields"), {QStringLiteral("ALL")});
    auto* form = qobject_cast<screening::CalculateCustomFields*>(made.data());
    ASSERT_NE(form, nullptr);
    (void)framework::callMethod(form, QStringLiteral("Show"));
    engine::WorkArea* udf = form->workspace().findAlias("VY_UDF");
    ASSERT_NE(udf, nullptr);
    // Asked while the window is still open, since closing the table would release a lock and hide
    // that it had been left behind.
    EXPECT_FALSE(udf->table().isFileLocked());
    const pid_t pid = ::fork();
    // The exit code carries the answer: 0 for a lock obtained, 1 for one refused, 2 for a table
    // that did not open.
    if (pid == 0) {
        engine::OpenMode shared;
        shared.exclusive = false;
        auto t = engine::Table::open(path("dbfs/VY_UDF.DBF"), shared);
        if (!t) ::_exit(2);
        auto locked = (*t)->lockFile();
        ::_exit(locked && *locked ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code has a meaning only if the child ended normally, so that is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    (void)framework::callMethod(form, QStringLiteral("Release"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(framework::operationFailedNoted());
    const auto column = udfColumn("UDEF07");
    int values = 0;
    for (const auto& [id, v] : column) values += v.has_value();
    // Makes sure that the sweeps really wrote: a run that calculated nothing would also leave the
    // table unlocked.
    EXPECT_GT(values, static_cast<int>(column.size()) / 2);
}

// VY_UDF held exclusively by another process: the open fails, the error is answered (Cancel,
// unattended), and nothing more is said: no "No custom fields" message for fields that exist.
TEST_F(CalculateCustomFieldsTest, ATableThatDoesNotOpenEndsTheRunWithoutFurtherMessages) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        engine::OpenMode alone;
        // Exclusive this time, so that the window fails at opening the table and not at writing a
        // record. The pipe again holds the parent back until the table is taken.
        alone.exclusive = true;
        auto t = engine::Table::open(path("dbfs/VY_UDF.DBF"), alone);
        if (!t) ::_exit(2);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    m_messages->clear();
    // No window results here, just as when there are no formulas; the messages checked below are
    // what tells the two cases apart.
    EXPECT_FALSE(run({QStringLiteral("ALL")}));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (const auto& b : m_messages->boxes()) {
        EXPECT_FALSE(b.text.contains(QStringLiteral("No custom fields"))) << b.text.toStdString();
    }
    EXPECT_FALSE(m_errors.isEmpty()) << "the open's error reached the error handling";
}

}  // namespace
}  // namespace screeningtest
