#pragma once

#include "bvsw/bvbv3/auth_response_generator.h"

#include <memory>

namespace bvsw::bvbv3 {

// Each factory builds its key issue's label and secret (from the key set) and returns a new
// generator made from them.
std::shared_ptr<AuthResponseGenerator> keyIssueFactory1();  // TORVCBM1
std::shared_ptr<AuthResponseGenerator> keyIssueFactory2();  // TORVCBM2
std::shared_ptr<AuthResponseGenerator> keyIssueFactory3();  // TORVCBM3
std::shared_ptr<AuthResponseGenerator> keyIssueFactory4();  // NIMBCBM1
std::shared_ptr<AuthResponseGenerator> keyIssueFactory5();  // NIMBCBM2
std::shared_ptr<AuthResponseGenerator> keyIssueFactory6();  // VOLCBSW1
std::shared_ptr<AuthResponseGenerator> keyIssueFactory7();  // VOLPODSW
std::shared_ptr<AuthResponseGenerator> keyIssueFactory8();  // YARLCB01
std::shared_ptr<AuthResponseGenerator> keyIssueFactory9();  // YARLUIM1
std::shared_ptr<AuthResponseGenerator> keyIssueFactory10(); // YARLGSYS
std::shared_ptr<AuthResponseGenerator> keyIssueFactory11(); // YARLGPRS
std::shared_ptr<AuthResponseGenerator> keyIssueFactory12(); // YARLGPRD
std::shared_ptr<AuthResponseGenerator> keyIssueFactory13(); // YARLGPRF
std::shared_ptr<AuthResponseGenerator> keyIssueFactory14(); // CYCLMD01
std::shared_ptr<AuthResponseGenerator> keyIssueFactory15(); // CYCLSC01

// Adds the fifteen factories to authResponseGeneratorRegistry(), in the order above, ignoring
// the answers. The application's main unit calls it during static initialisation.
void registerKeyIssueFactories();

} // namespace bvsw::bvbv3
