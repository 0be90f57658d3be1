import { Navigate, Route, Routes } from 'react-router-dom';
import { AccountScreen } from '../screens/AccountScreen';
import { BackupScreen } from '../screens/BackupScreen';
import { DashboardScreen } from '../screens/DashboardScreen';
import { DemoScreen } from '../screens/DemoScreen';
import { JobsScreen } from '../screens/JobsScreen';
import { RestoreScreen } from '../screens/RestoreScreen';
import { SettingsScreen } from '../screens/SettingsScreen';
import { SetupScreen } from '../screens/SetupScreen';
import { SnapshotsScreen } from '../screens/SnapshotsScreen';

/** Until an account exists: only setup, every other path is sent there. */
export function SetupRoutes() {
  return (
    <Routes>
      <Route path="/setup" element={<SetupScreen />} />
      <Route path="*" element={<Navigate to="/setup" replace />} />
    </Routes>
  );
}

/** With an account: the screens; setup and unknown paths go to the dashboard. */
export function MainRoutes() {
  return (
    <Routes>
      <Route path="/" element={<DashboardScreen />} />
      <Route path="/backup" element={<BackupScreen />} />
      <Route path="/restore" element={<RestoreScreen />} />
      <Route path="/snapshots" element={<SnapshotsScreen />} />
      <Route path="/jobs" element={<JobsScreen />} />
      <Route path="/account" element={<AccountScreen />} />
      <Route path="/settings" element={<SettingsScreen />} />
      <Route path="/demo" element={<DemoScreen />} />
      <Route path="/setup" element={<Navigate to="/" replace />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
