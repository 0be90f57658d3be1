// The API's routes, one function per area; each adds its handlers to the router.
#pragma once

#include "daemon/backend.h"
#include "daemon/backend_repository.h"
#include "daemon/http_event_stream.h"
#include "daemon/http_router.h"

namespace stashwick::daemon {

// /health, /status, /account, /account/register.
void addAccountRoutes(Router& router, AccountArea& account);
// /backup/start, /restore/start, /jobs and a job's progress as an event stream.
void addJobRoutes(Router& router, JobArea& jobs, StreamGate& streams);
// /snapshots.
void addSnapshotRoutes(Router& router, SnapshotArea& snapshots);
// /maintenance/{check,forget,prune,unlock} and /maintenance/forget/preview.
void addMaintenanceRoutes(Router& router, SnapshotArea& snapshots);
// /mode, /paths, /config, /retention, /schedules.
void addSettingsRoutes(Router& router, SettingsArea& settings, ScheduleArea& schedules);
// /updates and the simulated network services: /status/tor, /status/server, payments,
// /credentials.
void addUpdateRoutes(Router& router, UpdateArea& updates, ServiceArea& services);
// /repository: where backups go and the repository server's credentials.
void addRepositoryRoutes(Router& router, RepositoryArea& repository);

}  // namespace stashwick::daemon
