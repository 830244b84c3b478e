/*
 * Checks the rules by which a password is found for a product type when several generators are
 * registered. The registry is global and nothing here unregisters, so the empty-registry test has
 * to stay first; Qt Test runs the slots in the order they are declared. The fake generators count
 * their calls, which shows where the search stopped as well as what it returned.
 */
#include "updater/core/fennox_password_generator.h"
#include "updater/core/registry.h"
#include "updater/device/find_password.h"

#include <QtTest>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Answers one product type with fixed bytes and counts the questions it gets.
class FixedGenerator : public fwup::FennoxPasswordGenerator
{
public:
    FixedGenerator(quint16 productType, Bytes password) : m_productType(productType), m_password(password) {}
    Bytes generate(const quint16& productType) override
    {
        ++questions;
        return productType == m_productType ? m_password : Bytes();
    }
    int questions = 0;

private:
    quint16 m_productType;
    Bytes m_password;
};

} // namespace

class TestFindPassword : public QObject
{
    Q_OBJECT

private slots:
    void anEmptyRegistryLeavesThePasswordAlone()
    {
        QVERIFY(fwup::globalRegistry<fwup::FennoxPasswordGenerator>().isEmpty());
        Bytes password{1, 2, 3};
        QVERIFY(!fwup::findPassword(78, password));
        QCOMPARE(password, (Bytes{1, 2, 3}));
    }

    void theFirstNonEmptyAnswerWins()
    {
        // Registration order is search order here: one generator for 78, then two that both serve
        // 79.
        const auto first = fwup::registerComponent<fwup::FennoxPasswordGenerator, FixedGenerator>(
            quint16(78), Bytes{0xA1, 0xA2});
        const auto second = fwup::registerComponent<fwup::FennoxPasswordGenerator, FixedGenerator>(
            quint16(79), Bytes{0xB1});
        const auto third = fwup::registerComponent<fwup::FennoxPasswordGenerator, FixedGenerator>(
            quint16(79), Bytes{0xC1});

        // Longer than the answers, so leftover bytes from an append or partial overwrite would
        // show.
        Bytes password{9, 9, 9, 9};
        QVERIFY(fwup::findPassword(78, password));
        QCOMPARE(password, (Bytes{0xA1, 0xA2}));
        QCOMPARE(second->questions, 0);

        QVERIFY(fwup::findPassword(79, password));
        QCOMPARE(password, (Bytes{0xB1}));
        QCOMPARE(third->questions, 0);

        // Nobody serves 80: every generator is asked and the old content is replaced.
        QVERIFY(!fwup::findPassword(80, password));
        QVERIFY(password.empty());
        // The totals cover three searches: 78 stops at the first generator, 79 at the second, and
        // 80 reaches the third, giving 3, 2 and 1.
        QCOMPARE(first->questions, 3);
        QCOMPARE(second->questions, 2);
        QCOMPARE(third->questions, 1);
    }
};

QTEST_GUILESS_MAIN(TestFindPassword)
#include "tst_find_password.moc"
