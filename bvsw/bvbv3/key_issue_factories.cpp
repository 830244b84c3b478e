/*
 * Connects block types with the generators that answer their challenges. Registration hands the
 * registry one plain function per block type and calls none of them, so a label and secret are
 * fetched from the key set only when a factory runs. Each factory passes its fixed issue number to
 * one shared helper.
 */
#include "bvsw/bvbv3/key_issue_factories.h"

#include "bvsw/bvbv3/auth_response_generator_registry.h"
#include "bvsw/bvbv3/fixed_secret_auth_response_generator.h"
#include "keys/keyset.h"

#include <algorithm>

namespace bvsw::bvbv3 {

namespace {

// Zeros the characters in place and keeps the length; the text is useless to its owner afterwards.
void overwrite(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
}

// Builds a generator for one key issue and clears the local texts it was made from.
std::shared_ptr<AuthResponseGenerator> keyIssueGenerator(int issue)
{
    std::string label = fwup::keyset::keyIssueLabel(issue);
    std::string secret = fwup::keyset::keyIssueSecret(issue);
    // The generator copies both texts into its own members, so it must be built before they are
    // overwritten. Its copies last as long as it does.
    auto generator = std::make_shared<FixedSecretAuthResponseGenerator>(label, secret);
    overwrite(label);
    overwrite(secret);
    return generator;
}

} // namespace

// The registry is given no issue number, so each issue needs a function of its own with the number
// built in.
std::shared_ptr<AuthResponseGenerator> keyIssueFactory1() { return keyIssueGenerator(1); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory2() { return keyIssueGenerator(2); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory3() { return keyIssueGenerator(3); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory4() { return keyIssueGenerator(4); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory5() { return keyIssueGenerator(5); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory6() { return keyIssueGenerator(6); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory7() { return keyIssueGenerator(7); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory8() { return keyIssueGenerator(8); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory9() { return keyIssueGenerator(9); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory10() { return keyIssueGenerator(10); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory11() { return keyIssueGenerator(11); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory12() { return keyIssueGenerator(12); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory13() { return keyIssueGenerator(13); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory14() { return keyIssueGenerator(14); }
std::shared_ptr<AuthResponseGenerator> keyIssueFactory15() { return keyIssueGenerator(15); }

void registerKeyIssueFactories()
{
    AuthResponseGeneratorRegistry& registry = authResponseGeneratorRegistry();
    // The pairing here decides which secret a block type gets. The issue number is unrelated to
    // the digit in the type: NIMBCBM2 uses issue 5. A wrong pairing would still produce a
    // response, but a different one, and so a different key stream.
    registry.add(BlockTypeId("TORVCBM1"), keyIssueFactory1);
    registry.add(BlockTypeId("TORVCBM2"), keyIssueFactory2);
    registry.add(BlockTypeId("TORVCBM3"), keyIssueFactory3);
    registry.add(BlockTypeId("NIMBCBM1"), keyIssueFactory4);
    registry.add(BlockTypeId("NIMBCBM2"), keyIssueFactory5);
    registry.add(BlockTypeId("VOLCBSW1"), keyIssueFactory6);
    registry.add(BlockTypeId("VOLPODSW"), keyIssueFactory7);
    registry.add(BlockTypeId("YARLCB01"), keyIssueFactory8);
    registry.add(BlockTypeId("YARLUIM1"), keyIssueFactory9);
    registry.add(BlockTypeId("YARLGSYS"), keyIssueFactory10);
    registry.add(BlockTypeId("YARLGPRS"), keyIssueFactory11);
    registry.add(BlockTypeId("YARLGPRD"), keyIssueFactory12);
    registry.add(BlockTypeId("YARLGPRF"), keyIssueFactory13);
    registry.add(BlockTypeId("CYCLMD01"), keyIssueFactory14);
    registry.add(BlockTypeId("CYCLSC01"), keyIssueFactory15);
}

} // namespace bvsw::bvbv3
