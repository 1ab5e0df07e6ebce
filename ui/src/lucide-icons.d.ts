declare module 'lucide-preact/icons/*' {
  import type { LucideIcon } from 'lucide-preact';
  const icon: LucideIcon;
  export default icon;
}
