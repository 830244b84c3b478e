#pragma once

#include "updater/core/application_configuration.h"

#include <QSharedPointer>
#include <QVector>

#include <functional>

namespace fwup {

// The process-wide list of components of one interface, in registration order.
// Consumers take a copy and walk it; it is changed only during start-up.
template <typename Interface>
QVector<QSharedPointer<Interface>>& globalRegistry()
{
    static QVector<QSharedPointer<Interface>> registry;
    return registry;
}

// Appends the component unless it is null or that very pointer is listed already.
template <typename Interface>
void addToRegistry(const QSharedPointer<Interface>& component)
{
    if (component.isNull())
        return;
    auto& registry = globalRegistry<Interface>();
    for (const auto& listed : registry) {
        if (listed.data() == component.data())
            return;
    }
    registry.append(component);
}

// Creates a component in one allocation, registers it under Interface and hands it back
// for further configuration.
template <typename Interface, typename Implementation, typename... Arguments>
QSharedPointer<Implementation> registerComponent(const Arguments&... arguments)
{
    QSharedPointer<Implementation> component = QSharedPointer<Implementation>::create(arguments...);
    addToRegistry(component.template staticCast<Interface>());
    return component;
}

using Initialiser = std::function<void(const ApplicationConfiguration&)>;

// Meant for static initialisation: works whatever the order in which static objects are built.
void registerInitialiser(const Initialiser& initialiser);
// Calls the visitor for every registered initialiser in registration order. An empty visitor
// throws std::bad_function_call when there is at least one initialiser.
void forEachInitialiser(const std::function<void(const Initialiser&)>& visitor);

} // namespace fwup
