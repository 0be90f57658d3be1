import { Briefcase, Clock, Download, LayoutDashboard, Settings, Upload, User } from 'lucide-react';

/** The main navigation, in the order the sidebar shows it. */
export const NAVIGATION = [
  { label: 'Dashboard', path: '/', Icon: LayoutDashboard },
  { label: 'Backup', path: '/backup', Icon: Upload },
  { label: 'Restore', path: '/restore', Icon: Download },
  { label: 'Snapshots', path: '/snapshots', Icon: Clock },
  { label: 'Jobs', path: '/jobs', Icon: Briefcase },
  { label: 'Account', path: '/account', Icon: User },
  { label: 'Settings', path: '/settings', Icon: Settings },
] as const;
