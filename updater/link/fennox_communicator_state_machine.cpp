/*
 * Constructs and destroys the machine under its QObject parent; nothing runs here.
 */
#include "updater/link/fennox_communicator_state_machine.h"

FennoxCommunicatorStateMachine::FennoxCommunicatorStateMachine(QObject* parent) : QObject(parent)
{
}

FennoxCommunicatorStateMachine::~FennoxCommunicatorStateMachine() = default;
